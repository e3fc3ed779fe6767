/*
 * Wraps libsodium's Argon2id string functions to make, check and wipe passwords; InitPasswords
 * must succeed before the others are used.
 */
#include "lobby/passwords.h"

#include <sodium.h>

namespace pellora::server {

bool InitPasswords() {
    // sodium_init returns 1 when already initialized, so repeat calls still pass.
    return sodium_init() >= 0;
}

std::string HashPassword(const std::string& password) {
    char out[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str(out, password.data(), password.size(), kPasswordPasses,
                          kPasswordMemoryBytes) != 0) {
        return {};
    }
    return std::string(out);
}

bool VerifyPassword(const std::string& hash, const std::string& password) {
    if (hash.empty() || hash.size() >= crypto_pwhash_STRBYTES) return false;
    return crypto_pwhash_str_verify(hash.c_str(), password.data(), password.size()) == 0;
}

void WipePassword(std::string* password) {
    // sodium_memzero is a write the compiler may not drop.
    if (!password->empty()) sodium_memzero(password->data(), password->size());
    password->clear();
}

}  // namespace pellora::server
