#pragma once
// The small interface that the host and the application library share: named
// method channels carrying JSON arguments, each call answered exactly once.
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "embedding/json.h"

namespace embedding {

using Json = ::Json;

// The answer to one method call: a value, an error (short lower-case code and
// a French message, no details) or "not implemented".
struct MethodReply {
  enum class Kind { Value, Error, NotImplemented };
  Kind kind = Kind::NotImplemented;
  Json value;
  std::string code;
  std::string message;

  static MethodReply success(Json value = nullptr);
  static MethodReply error(std::string code, std::string message);
  static MethodReply notImplemented();

  bool isValue() const { return kind == Kind::Value; }
  bool isError() const { return kind == Kind::Error; }
  bool isNotImplemented() const { return kind == Kind::NotImplemented; }
};

// Given to a handler with each call. The first send() delivers the reply; any
// later one is ignored. A responder dropped without a reply answers "not
// implemented", so a caller is never left waiting forever.
class Responder {
 public:
  using Sink = std::function<void(MethodReply)>;
  explicit Responder(Sink sink);
  void send(MethodReply reply) const;
  void success(Json value = nullptr) const { send(MethodReply::success(std::move(value))); }
  void error(std::string code, std::string message) const {
    send(MethodReply::error(std::move(code), std::move(message)));
  }
  void notImplemented() const { send(MethodReply::notImplemented()); }
  // Drops the call without any answer, not even "not implemented": for a host
  // that is shutting down while the application goes away.
  void abandon() const;
  bool answered() const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

// A handler receives the method name, the arguments (a copy) and the responder.
// It may answer at once or later (a print job answers when it ends).
using MethodHandler = std::function<void(const std::string& method, const Json& arguments, Responder reply)>;
using ReplyCallback = std::function<void(MethodReply)>;

class Messenger {
 public:
  virtual ~Messenger() = default;
  // Sets (or, with an empty handler, removes) the handler of a channel.
  virtual void setHandler(const std::string& channel, MethodHandler handler) = 0;
  // Calls a method; onReply runs exactly once, possibly before invoke returns.
  // A channel without a handler is answered as not implemented.
  virtual void invoke(const std::string& channel, const std::string& method, Json arguments,
                      ReplyCallback onReply) = 0;
};

// The in-process messenger: both sides live in one process and one thread.
class LocalMessenger final : public Messenger {
 public:
  void setHandler(const std::string& channel, MethodHandler handler) override;
  void invoke(const std::string& channel, const std::string& method, Json arguments,
              ReplyCallback onReply) override;
  bool hasHandler(const std::string& channel) const;

 private:
  std::map<std::string, MethodHandler> handlers_;
};

// Channel names.
inline constexpr const char* kCatalogChannel = "com.tavrinoshop.mobile/catalog";
inline constexpr const char* kPendingSaleChannel = "com.tavrinoshop.mobile/pending_sale";
inline constexpr const char* kWindowChannel = "com.tavrinoshop.desktop/window";
inline constexpr const char* kBluetoothPrinterChannel = "com.tavrinoshop.desktop/bluetooth_printer";
inline constexpr const char* kVersionChannel = "com.tavrinoshop.mobile/version";

}  // namespace embedding
