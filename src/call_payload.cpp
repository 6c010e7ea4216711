#include "call_payload.h"

#include <unordered_map>

namespace keva {

namespace {

// Builds the value from the parser's events (see the header for why not the library's builder).
class PayloadBuilder {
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
    auto [at, fresh] = top.index.try_emplace(name, Member{members.size()});
    if (!fresh && !at->second.repeated) {
      at->second.repeated = true;
      repeated_.keys.push_back({place_of_top(), name});
    }
    top.key = name;
    if (fresh) members.emplace_back(std::move(name), nullptr);
    slot_ = &members[at->second.position].second;
    id_next_ = stack_.size() == 1 && top.key == "id";
    if (id_next_) id_.reset();
    return true;
  }

  bool parse_error(size_t, const std::string&, const nlohmann::detail::exception& e) {
    const std::string_view what = e.what();
    fault_ = what.find("surrogate") != std::string_view::npos         ? "a text holds a lone surrogate"
             : what.find("UTF-8") != std::string_view::npos           ? "a text is not valid UTF-8"
             : what.find("number overflow") != std::string_view::npos ? "a number is out of range"
                                                                      : "it is not valid JSON";
    return false;
  }

  ParsedPayload result(bool read) {
    ParsedPayload parsed;
    parsed.ok = read;
    parsed.id = id_;
    if (read) {
      parsed.value = std::move(root_);
      parsed.repeated_keys = std::move(repeated_);
    } else {
      parsed.fault = fault_.empty() ? "it is not valid JSON" : fault_;
    }
    return parsed;
  }

 private:
  struct Member {
    size_t position;
    bool repeated = false;  // already recorded as given twice
  };
  struct Open {
    Json* value;
    std::unordered_map<std::string, Member> index = {};  // of an object: member name → its member
    std::string key = {};                                // of an object: the member being read
    size_t place = RepeatedKeys::kNoPlace;               // its place among the repeated keys, once it has one
  };

  // The place of the innermost open value among the repeated keys, recording it and the places
  // that hold it when they have none yet: each open value is recorded at most once.
  size_t place_of_top() {
    size_t first = stack_.size();
    while (first > 0 && stack_[first - 1].place == RepeatedKeys::kNoPlace) --first;
    for (size_t i = first; i < stack_.size(); ++i) {
      if (i == 0) {
        stack_[i].place = repeated_.places.size();
        repeated_.places.push_back({RepeatedKeys::kNoPlace, ""});
        continue;
      }
      const Open& holder = stack_[i - 1];
      std::string token = holder.value->is_object() ? holder.key : std::to_string(holder.value->size() - 1);
      stack_[i].place = repeated_.places.size();
      repeated_.places.push_back({holder.place, std::move(token)});
    }
    return stack_.back().place;
  }

  // Places a value in the open array, in the open object after its key, or as the whole value;
  // returns where it now lives.
  Json* place(Json value) {
    id_next_ = false;
    if (stack_.empty()) {
      root_ = std::move(value);
      return &root_;
    }
    Json& top = *stack_.back().value;
    if (top.is_array()) {
      auto& items = top.get_ref<Json::array_t&>();
      items.push_back(std::move(value));
      return &items.back();
    }
    *slot_ = std::move(value);
    return slot_;
  }
  bool put(Json value) {
    place(std::move(value));
    return true;
  }
  bool open(Json container) {
    if (stack_.size() >= kMaxPayloadDepth) {
      fault_ = "it nests deeper than " + std::to_string(kMaxPayloadDepth) + " levels";
      return false;
    }
    Json* at = place(std::move(container));
    stack_.push_back({at});
    return true;
  }
  bool close() {
    stack_.pop_back();
    return true;
  }

  Json root_;
  std::vector<Open> stack_;
  Json* slot_ = nullptr;  // the member whose key was read last, in the innermost object
  bool id_next_ = false;  // the next value is the outermost object's member "id"
  std::optional<int64_t> id_;
  RepeatedKeys repeated_;
  std::string fault_;
};

}  // namespace

ParsedPayload parse_payload(std::string_view text) {
  PayloadBuilder builder;
  const bool read = Json::sax_parse(text.begin(), text.end(), &builder);
  return builder.result(read);
}

}  // namespace keva
