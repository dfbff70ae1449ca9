// A library that a test module needs and that the tests leave out of the modules folder.
#include <cstdint>

extern "C" __attribute__((visibility("default"))) int32_t KestrumTestDependencyAnswer() {
    return 0;
}
