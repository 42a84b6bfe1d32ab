#pragma once
// A certificate authority of the demo and a server certificate for
// 127.0.0.1. They are kept in the demo's own folder (the server key readable
// by its user only), so that a program trusting the authority reconnects
// after the service was restarted.
#include <string>

namespace demo_tls {

struct Credentials {
  std::string caPem;          // the authority's certificate, for the client to trust
  std::string serverCertPem;  // issued by that authority for 127.0.0.1 and localhost
  std::string serverKeyPem;   // stays in memory
};

// Throws std::runtime_error when OpenSSL refuses a step.
Credentials generate();
// The credentials kept in the folder while the server certificate has a day
// left; otherwise new ones, written there first.
Credentials keptOrNew(const std::string& folder);

}  // namespace demo_tls
