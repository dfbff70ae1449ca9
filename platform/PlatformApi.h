// Visibility of the platform library's public classes and functions. The platform is one
// shared library that the host and every module link; its classes, their type information
// and its exception types must be exported so that a catch or a dynamic_cast in one
// library sees what another created or threw.
//
// On Windows a DLL exports only what is marked for export, and its users must mark the same
// declarations as imported: the platform's own build defines PELMORA_PLATFORM_BUILD. On
// Linux everything is built with hidden visibility and the mark gives default visibility.
#pragma once

#if defined(_WIN32)
#if defined(PELMORA_PLATFORM_BUILD)
#define PLATFORM_API __declspec(dllexport)
#else
#define PLATFORM_API __declspec(dllimport)
#endif
#else
#define PLATFORM_API __attribute__((visibility("default")))
#endif
