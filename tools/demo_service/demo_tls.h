#pragma once
// A throw-away certificate authority and a server certificate for 127.0.0.1,
// made at every start so that no key is ever written to disk.
#include <string>

namespace demo_tls {

struct Credentials {
  std::string caPem;          // the authority's certificate, for the client to trust
  std::string serverCertPem;  // issued by that authority for 127.0.0.1 and localhost
  std::string serverKeyPem;   // stays in memory
};

// Throws std::runtime_error when OpenSSL refuses a step.
Credentials generate();

}  // namespace demo_tls
