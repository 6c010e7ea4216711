// The update-signing key self-check: whether the configured minisign public key can be used at
// all. It is the gate of every update operation and of the start-up "[updater] " line.
#pragma once

#include <optional>
#include <string>

#include "util/json.h"

namespace keva {

// The object at plugins → updater of the configuration, or null when either is missing or not an
// object. Borrowed from the configuration.
const Json* updater_section(const Json& config);

// The text at plugins → updater → pubkey of the configuration; the empty text when the section is
// missing or not an object, or the key is missing or not a string. Never fails.
std::string updater_pubkey_setting(const Json& config);

// None when `setting` is a usable minisign public key (the base64 of a whole .pub file);
// otherwise the Chinese message saying why automatic updating is unavailable: not configured, not
// a usable public key, or a secret key in its place. Pure; copies nothing of the setting.
std::optional<std::string> check_updater_pubkey(const std::string& setting);

// The 42 bytes of the key file's second line ("Ed", the 8-byte key id, the 32-byte Ed25519 public
// key) when check_updater_pubkey accepts `setting`; none otherwise.
std::optional<std::string> updater_public_key(const std::string& setting);

// The one start-up line (with its line feed) for the self-check's verdict.
std::string updater_start_line(const std::optional<std::string>& failure);

// The three failure messages.
extern const char* const kPubkeyNotConfigured;
extern const char* const kPubkeyUnusable;
extern const char* const kPubkeyIsSecretKey;

}  // namespace keva
