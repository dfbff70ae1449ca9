/* Debian's Node reads a few of its own built-in modules (the CommonJS export scanner, fetch,
 * the JavaScript parser) at start from files of other Debian packages, by names compiled into
 * libnode: /usr/share/nodejs/... run-e2e-debian-node unpacks those packages into a folder of
 * its own instead of installing them, and preloads this library into that Node, which opens
 * such a file from the folder that KESTRUM_NODE_SHARE names when the folder has it.
 *
 * The library takes its own settings out of the environment as it loads, with
 * LD_LIBRARY_PATH: the programs the test starts (the host, Chromium, sqlite3) run as they do
 * under any other Node. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static const char debian_share[] = "/usr/share/nodejs/";
static char unpacked_share[4096];

__attribute__((constructor)) static void take_settings(void) {
    const char* folder = getenv("KESTRUM_NODE_SHARE");
    if (folder && snprintf(unpacked_share, sizeof unpacked_share, "%s/", folder) >=
                      (int)sizeof unpacked_share)
        unpacked_share[0] = '\0';
    unsetenv("KESTRUM_NODE_SHARE");
    unsetenv("LD_PRELOAD");
    unsetenv("LD_LIBRARY_PATH");
}

/* The name to open: a file under /usr/share/nodejs/ from the unpacked folder when it is
 * there, every other name as it is. */
static const char* unpacked(const char* path, char* buffer, size_t size) {
    if (!unpacked_share[0] || !path || strncmp(path, debian_share, sizeof debian_share - 1) != 0)
        return path;
    int length = snprintf(buffer, size, "%s%s", unpacked_share, path + sizeof debian_share - 1);
    if (length < 0 || (size_t)length >= size || access(buffer, F_OK) != 0) return path;
    return buffer;
}

/* A mode follows the flags only when the call may create a file. */
#define TAKE_MODE(flags, mode)             \
    mode_t mode = 0;                       \
    if ((flags) & (O_CREAT | O_TMPFILE)) { \
        va_list arguments;                 \
        va_start(arguments, flags);        \
        mode = va_arg(arguments, mode_t);  \
        va_end(arguments);                 \
    }

#define NEXT(name, type) \
    static type next;    \
    if (!next) next = (type)dlsym(RTLD_NEXT, name)

typedef int (*open_function)(const char*, int, ...);
typedef int (*openat_function)(int, const char*, int, ...);
typedef int (*checked_open_function)(const char*, int);

int open(const char* path, int flags, ...) {
    TAKE_MODE(flags, mode)
    NEXT("open", open_function);
    char buffer[4096];
    return next(unpacked(path, buffer, sizeof buffer), flags, mode);
}

int open64(const char* path, int flags, ...) {
    TAKE_MODE(flags, mode)
    NEXT("open64", open_function);
    char buffer[4096];
    return next(unpacked(path, buffer, sizeof buffer), flags, mode);
}

int openat(int folder, const char* path, int flags, ...) {
    TAKE_MODE(flags, mode)
    NEXT("openat", openat_function);
    char buffer[4096];
    return next(folder, unpacked(path, buffer, sizeof buffer), flags, mode);
}

int openat64(int folder, const char* path, int flags, ...) {
    TAKE_MODE(flags, mode)
    NEXT("openat64", openat_function);
    char buffer[4096];
    return next(folder, unpacked(path, buffer, sizeof buffer), flags, mode);
}

/* The checked forms that _FORTIFY_SOURCE builds (libuv among them) call. */
int __open_2(const char* path, int flags) {
    NEXT("__open_2", checked_open_function);
    char buffer[4096];
    return next(unpacked(path, buffer, sizeof buffer), flags);
}

int __open64_2(const char* path, int flags) {
    NEXT("__open64_2", checked_open_function);
    char buffer[4096];
    return next(unpacked(path, buffer, sizeof buffer), flags);
}
