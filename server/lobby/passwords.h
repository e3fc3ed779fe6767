#pragma once
// Password hashes: Argon2id through libsodium, in its own self-describing string form, so the
// cost can rise later without touching stored hashes. Hashing takes tens of milliseconds and
// 19 MiB on purpose; callers run it on the worker pool, never on a table's thread.

#include <string>

namespace pellora::server {

// Never lower: the floor below which a stolen hash file becomes cheap to search.
inline constexpr unsigned long long kPasswordPasses = 2;
inline constexpr std::size_t kPasswordMemoryBytes = 19u * 1024u * 1024u;

// Prepares libsodium; false when it cannot be used (then no password can be checked).
bool InitPasswords();

// The hash string, or empty when the hash could not be made (out of memory).
std::string HashPassword(const std::string& password);

// True when `password` matches `hash` (made by HashPassword).
bool VerifyPassword(const std::string& hash, const std::string& password);

// Wipes a password held in memory once it is no longer needed.
void WipePassword(std::string* password);

}  // namespace pellora::server
