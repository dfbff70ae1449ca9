// The exception hierarchy through which every failure of the platform and of the code
// built on it travels. Messages are UTF-8 and say what failed and with which value.
#pragma once

#include <exception>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/PlatformApi.h"

namespace plat {

class PLATFORM_API Exception : public std::runtime_error {
  public:
    explicit Exception(const std::string& message);
    ~Exception() override;
};

// A text or a variant that cannot be converted: an invalid byte sequence, a character
// outside the code page, a text that is not an integer.
class PLATFORM_API EConvertError : public Exception {
  public:
    using Exception::Exception;
    ~EConvertError() override;
};

// An object of the wrong class where a given class was required.
class PLATFORM_API EInvalidCast : public Exception {
  public:
    using Exception::Exception;
    ~EInvalidCast() override;
};

// An index outside a list.
class PLATFORM_API EListError : public Exception {
  public:
    using Exception::Exception;
    ~EListError() override;
};

// An operation that the object's state does not allow, such as focusing a disabled control.
class PLATFORM_API EInvalidOperation : public Exception {
  public:
    using Exception::Exception;
    ~EInvalidOperation() override;
};

// A late-bound call that could not be made: an unregistered ProgID, an unknown member, a
// wrong argument count or a call on something that is not an object.
class PLATFORM_API EOleError : public Exception {
  public:
    using Exception::Exception;
    ~EOleError() override;
};

// A failure raised by the automation server inside a call; the message is the server's own.
class PLATFORM_API EOleException : public EOleError {
  public:
    EOleException(const std::string& message, std::string member);
    ~EOleException() override;
    const std::string& Member() const { return member_; }

  private:
    std::string member_;
};

// A data packet that does not have the packet format.
class PLATFORM_API EDataPacketError : public Exception {
  public:
    using Exception::Exception;
    ~EDataPacketError() override;
};

// A module library that cannot be loaded or lacks an entry point.
class PLATFORM_API ELibraryError : public Exception {
  public:
    using Exception::Exception;
    ~ELibraryError() override;
};

// The loader refused the library: a missing file or dependency, a symbol no library
// defines, a file of another kind. LoaderMessage() is the loader's own text.
class PLATFORM_API ELibraryLoadError : public ELibraryError {
  public:
    ELibraryLoadError(const std::string& message, std::string loaderMessage);
    ~ELibraryLoadError() override;
    const std::string& LoaderMessage() const { return loaderMessage_; }

  private:
    std::string loaderMessage_;
};

// A library that was loaded but lacks entry points; Missing() names them in the order
// GetModuleInfo, RefreshModule, FreeModule, CreateModule.
class PLATFORM_API EMissingEntryPoint : public ELibraryError {
  public:
    EMissingEntryPoint(const std::string& message, std::vector<std::string> missing);
    ~EMissingEntryPoint() override;
    const std::vector<std::string>& Missing() const { return missing_; }

  private:
    std::vector<std::string> missing_;
};

// The message of a caught failure, for a report that names several: what() of a standard
// exception, "unknown error" for anything else.
PLATFORM_API std::string MessageOf(const std::exception_ptr& failure);

}  // namespace plat
