// libpq, loaded when the first PostgreSQL connection is opened rather than when the program
// starts: the library and the security libraries it pulls in (GnuTLS, OpenSSL, Kerberos, LDAP)
// cost a host over SQLite more than the rest of its start together.
//
// The backend's calls keep libpq's own names: in namespace kestrum these are the pointers
// below, which unqualified calls there find before libpq's declarations, so every call goes to
// the library loaded here. They are null until LoadLibpq has succeeded once.
#pragma once

#include <libpq-fe.h>

namespace kestrum {

// Every libpq function the backend calls.
// clang-format off
#define KESTRUM_LIBPQ_FUNCTIONS(X)                                                          \
    X(PQcancel) X(PQclear) X(PQclientEncoding) X(PQcmdStatus) X(PQconnectdbParams)          \
    X(PQconsumeInput) X(PQdescribePrepared) X(PQerrorMessage) X(PQexec) X(PQexecParams)     \
    X(PQexecPrepared) X(PQfinish) X(PQfname) X(PQfreeCancel) X(PQftype) X(PQgetCancel)      \
    X(PQgetisnull) X(PQgetlength) X(PQgetvalue) X(PQnfields) X(PQntuples) X(PQprepare)      \
    X(PQresStatus) X(PQreset) X(PQresultErrorField) X(PQresultStatus)                       \
    X(PQsetNoticeProcessor) X(PQsocket) X(PQstatus) X(PQtransactionStatus)                  \
    X(pg_encoding_to_char)                                                                  \
    X(PQconnectStartParams) X(PQconnectPoll) X(PQsetnonblocking) X(PQflush) X(PQisBusy)     \
    X(PQgetResult) X(PQsendQuery) X(PQsendQueryParams) X(PQsendPrepare)                     \
    X(PQsendDescribePrepared) X(PQsendQueryPrepared) X(PQconninfoParse) X(PQconninfoFree)   \
    X(PQfreemem)
// clang-format on

#define KESTRUM_LIBPQ_POINTER(name) extern decltype(&::name) name;
KESTRUM_LIBPQ_FUNCTIONS(KESTRUM_LIBPQ_POINTER)
#undef KESTRUM_LIBPQ_POINTER

// Loads libpq the first time and fills the pointers; any thread. Raises DatabaseError
// (DbFault::CannotOpen) naming the library and its Debian package when it cannot be loaded
// or lacks a function; a later call tries again.
void LoadLibpq();

}  // namespace kestrum
