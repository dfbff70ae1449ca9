// Visibility of the platform library's public classes and functions. The platform is one
// shared library that the host and every module link; its classes, their type information
// and its exception types must be exported so that a catch or a dynamic_cast in one
// library sees what another created or threw.
#pragma once

#define PLATFORM_API __attribute__((visibility("default")))
