// The certificate database the health check's TLS connections verify with.
//
// glib-networking gives every TLS connection whose database is one of its
// own a trust list of its own, built from that database as the connection
// is set up: for the system's store that is parsing every certificate of
// the store again (about 86 000 allocations and 6.7 MiB of heap at the peak,
// and the program's most expensive moment when idle) for each health check,
// which asks for a fresh connection every time. A connection whose database
// is of another type skips that list and leaves the verification of the
// peer's chain, host name included, to the database's verify_chain, which
// glib-networking's own database answers from the list it built once. So
// the connections get a thin database that hands every question, unchanged,
// to the real one: the same checks, one parse of the store for the process.
// A new connection starts with the process's default database and is given
// the session's only after that list is built, so the first wrapper asked
// for also becomes the process's default (the web view's connections are
// made in its network process, not here).
#pragma once

#include "platform/base/result.hpp"

#include <gio/gio.h>

#include <string>

namespace platform {

// A new reference to the process's database for a CA file (PEM), or, for an
// empty name, for the system's store; each real database is read once. The
// first one asked for becomes the process's default.
Result<GTlsDatabase*> tls_trust(const std::string& ca_file);

}  // namespace platform
