#pragma once
// Password hashes, kept apart from the account records in a table of their own in the same
// database (an SQLite file, or the PostgreSQL database several servers share). Only hashes
// are stored. Every call blocks on the database and is made from the lobby's worker pool.

#include <memory>
#include <string>

namespace pellora::server {

class CredentialStore {
  public:
    enum class Found { Yes, No, Failed };
    enum class Added { Yes, Taken, Failed };

    virtual ~CredentialStore() = default;
    virtual Found Find(const std::string& account, std::string* hash) = 0;
    // Adds a hash for an account that has none; Taken when it has one.
    virtual Added Add(const std::string& account, const std::string& hash) = 0;
    // Sets or replaces the hash (the operator's --set-password).
    virtual bool Set(const std::string& account, const std::string& hash) = 0;
};

// `store` as --store takes it: empty (memory only), an SQLite file, or a postgresql:// address.
// Null with *error when the table cannot be opened or made.
std::unique_ptr<CredentialStore> OpenCredentialStore(const std::string& store, std::string* error);

}  // namespace pellora::server
