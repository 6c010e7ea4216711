// Verification of a release file's minisign signature with OpenSSL, before anything of the file
// is written or run.
#pragma once

#include <string>
#include <string_view>

#include "error.h"

namespace keva {

// Verifies `data` against `signature` (the standard base64 of the whole .minisig text) with the
// public key of `pubkey_setting` (the key setting as check_updater_pubkey accepts it):
//  - the signature text is strict base64 of UTF-8 lines: "untrusted comment: …", the base64 of
//    the algorithm ("Ed": Ed25519 over the bytes; "ED": over their BLAKE2b-512), the 8-byte key id
//    and the 64-byte signature, "trusted comment: …", and the base64 of the 64-byte global
//    signature over the signature and the trusted comment;
//  - the key id must be the configured key's, and both signatures must verify.
// Any failure gives the Signature message; nothing is said about which check failed.
Status verify_release_signature(std::string_view data, std::string_view signature, const std::string& pubkey_setting);

}  // namespace keva
