/*
 * Builds a content-security-policy hash source. CR LF pairs in the text become LF, the result is
 * hashed with OpenSSL's SHA-256, and the digest is Base64-encoded and wrapped as 'sha256-…'.
 */
#include "csp_hash.hpp"

#include <openssl/evp.h>
#include <openssl/sha.h>

#include <array>
#include <stdexcept>

namespace tools {

std::string lf_line_ends(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // A CR is dropped only when an LF follows it, so a lone CR is kept. For example, "a\r\nb\r"
    // becomes "a\nb\r".
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    out += text[i];
  }
  return out;
}

std::string csp_hash_source(std::string_view text) {
  const std::string normalized = lf_line_ends(text);
  std::array<unsigned char, SHA256_DIGEST_LENGTH> digest{};
  unsigned int digest_size = 0;
  if (EVP_Digest(normalized.data(), normalized.size(), digest.data(), &digest_size, EVP_sha256(), nullptr) != 1 ||
      digest_size != digest.size()) {
    throw std::runtime_error("SHA-256 failed");
  }
  // Base64 of 32 bytes: 44 characters and the terminating NUL that EVP_EncodeBlock writes.
  std::array<unsigned char, 4 * ((SHA256_DIGEST_LENGTH + 2) / 3) + 1> base64{};
  const int written = EVP_EncodeBlock(base64.data(), digest.data(), static_cast<int>(digest.size()));
  // Uses only the written count, which leaves out the NUL. 8 + 44 + 1 gives 53 characters.
  return "'sha256-" + std::string(reinterpret_cast<const char*>(base64.data()), static_cast<std::size_t>(written)) +
         "'";
}

}  // namespace tools
