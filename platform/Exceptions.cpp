// Out-of-line destructors anchor each exception's type information in the platform library;
// and the message of a caught failure.
#include "platform/Exceptions.h"

#include <utility>

namespace plat {

// Messages go down the constructor chain to std::runtime_error, which keeps them for what(), while
// a class with extra detail moves it into its own member; MessageOf turns a captured failure back
// into text.
Exception::Exception(const std::string& message) : std::runtime_error(message) {}
Exception::~Exception() = default;
EConvertError::~EConvertError() = default;
EInvalidCast::~EInvalidCast() = default;
EListError::~EListError() = default;
EInvalidOperation::~EInvalidOperation() = default;
EOleError::~EOleError() = default;
EOleException::EOleException(const std::string& message, std::string member)
    : EOleError(message), member_(std::move(member)) {}
EOleException::~EOleException() = default;
EDataPacketError::~EDataPacketError() = default;
ELibraryError::~ELibraryError() = default;

ELibraryLoadError::ELibraryLoadError(const std::string& message, std::string loaderMessage)
    : ELibraryError(message), loaderMessage_(std::move(loaderMessage)) {}
ELibraryLoadError::~ELibraryLoadError() = default;

EMissingEntryPoint::EMissingEntryPoint(const std::string& message, std::vector<std::string> missing)
    : ELibraryError(message), missing_(std::move(missing)) {}
EMissingEntryPoint::~EMissingEntryPoint() = default;

std::string MessageOf(const std::exception_ptr& failure) {
    try {
        // An exception_ptr gives no direct access to its object, so it is thrown again and sorted
        // by the handlers. The pointer must not be null.
        std::rethrow_exception(failure);
    } catch (const std::exception& e) {
        // The text is copied into the result before the handler ends, because what() points into
        // the exception's own storage.
        return e.what();
    } catch (...) {
        return "unknown error";
    }
}

}  // namespace plat
