#include "shell/bridge_call.h"

#include <fmt/format.h>

#include <unordered_map>
#include <vector>

namespace keva::shell {

namespace {

// Builds the call's value from the parser's events. Unlike the library's own builder it finds
// an object's members through an index, so that an object of n members costs n steps and not n²,
// stops at kMaxCallDepth, and notes the call's id as soon as it is read.
class CallBuilder {
 public:
  bool null() { return put(Json(nullptr)); }
  bool boolean(bool value) { return put(Json(value)); }
  bool number_integer(Json::number_integer_t value) {
    if (id_next_) id_ = value;
    return put(Json(value));
  }
  bool number_unsigned(Json::number_unsigned_t value) {
    if (id_next_ && value <= uint64_t(INT64_MAX)) id_ = int64_t(value);
    return put(Json(value));
  }
  bool number_float(Json::number_float_t value, const std::string&) { return put(Json(value)); }
  bool string(std::string& value) { return put(Json(std::move(value))); }
  bool binary(Json::binary_t& value) { return put(Json::binary(std::move(value))); }
  bool start_object(size_t) { return open(Json::object()); }
  bool start_array(size_t) { return open(Json::array()); }
  bool end_object() { return close(); }
  bool end_array() { return close(); }

  bool key(std::string& name) {
    Open& top = stack_.back();
    auto& members = static_cast<Json::object_t::Container&>(top.value->get_ref<Json::object_t&>());
    auto [at, fresh] = top.index.try_emplace(name, members.size());
    if (fresh) members.emplace_back(std::move(name), nullptr);
    id_next_ = stack_.size() == 1 && members[at->second].first == "id";
    slot_ = &members[at->second].second;
    return true;
  }

  bool parse_error(size_t, const std::string&, const nlohmann::detail::exception& e) {
    const std::string_view what = e.what();
    const char* fault = what.find("surrogate") != std::string_view::npos         ? "a text holds a lone surrogate"
                        : what.find("UTF-8") != std::string_view::npos           ? "a text is not valid UTF-8"
                        : what.find("number overflow") != std::string_view::npos ? "a number is out of range"
                                                                                 : "it is not valid JSON";
    refusal_ = fmt::format("invalid IPC call: {}", fault);
    return false;
  }

  Json& value() { return root_; }
  const std::optional<int64_t>& id() const { return id_; }
  const std::string& refusal() const { return refusal_; }

 private:
  struct Open {
    Json* value;
    std::unordered_map<std::string, size_t> index;  // member name → position (objects only)
  };

  // Places a value in the open array or object (after its key), or as the whole value; returns
  // where it now lives.
  Json* place(Json value) {
    id_next_ = false;
    if (stack_.empty()) {
      root_ = std::move(value);
      return &root_;
    }
    Json& top = *stack_.back().value;
    if (top.is_array()) {
      top.get_ref<Json::array_t&>().push_back(std::move(value));
      return &top.get_ref<Json::array_t&>().back();
    }
    *slot_ = std::move(value);
    return slot_;
  }
  bool put(Json value) {
    place(std::move(value));
    return true;
  }
  bool open(Json container) {
    if (stack_.size() >= kMaxCallDepth) {
      refusal_ = fmt::format("invalid IPC call: it nests deeper than {} levels", kMaxCallDepth);
      return false;
    }
    stack_.push_back({place(std::move(container)), {}});
    return true;
  }
  bool close() {
    stack_.pop_back();
    return true;
  }

  Json root_;
  std::vector<Open> stack_;
  Json* slot_ = nullptr;  // the member whose key was read last, in the innermost object
  bool id_next_ = false;  // the next value is the member "id" of the call's own object
  std::optional<int64_t> id_;
  std::string refusal_;
};

}  // namespace

BridgeCall read_bridge_call(std::string_view payload) {
  CallBuilder builder;
  BridgeCall call;
  const bool read = Json::sax_parse(payload.begin(), payload.end(), &builder);
  call.id = builder.id();
  if (!read) {
    call.refusal = builder.refusal();
    return call;
  }
  Json& value = builder.value();
  auto member = [&](const char* name) -> Json* {
    if (!value.is_object()) return nullptr;
    auto it = value.find(name);
    return it == value.end() ? nullptr : &*it;
  };
  // The member read last is the one that counts (the builder may have noted an earlier one).
  const Json* id = member("id");
  call.id.reset();
  if (id && id->is_number_integer() && (!id->is_number_unsigned() || id->get<uint64_t>() <= uint64_t(INT64_MAX)))
    call.id = id->get<int64_t>();
  if (!call.id) {
    call.refusal = "invalid IPC call: it names no id";
    return call;
  }
  Json* cmd = member("cmd");
  if (!cmd || !cmd->is_string()) {
    call.refusal = "invalid IPC call: it names no command";
    return call;
  }
  call.cmd = std::move(cmd->get_ref<std::string&>());
  if (Json* args = member("args")) call.args = std::move(*args);
  return call;
}

}  // namespace keva::shell
