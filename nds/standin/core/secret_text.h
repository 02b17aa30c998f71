// Passwords and connect texts as the stand-in clients hold them: one buffer
// of fixed size that is wiped with explicit_bzero when its owner goes, so a
// freed block never keeps a password, and a comparison whose time does not
// depend on where two texts differ.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace nds::standin {

class SecretText {
 public:
  SecretText() = default;
  explicit SecretText(std::string_view text);
  ~SecretText();
  SecretText(SecretText&& other) noexcept;
  SecretText& operator=(SecretText&& other) noexcept;
  SecretText(const SecretText&) = delete;
  SecretText& operator=(const SecretText&) = delete;

  std::string_view view() const { return {bytes_.get(), size_}; }
  bool empty() const { return size_ == 0; }

 private:
  void Wipe();

  std::unique_ptr<char[]> bytes_;
  std::size_t size_ = 0;
};

// True when both texts are equal; the time taken depends on their lengths
// only, never on the position of the first difference.
bool ConstantTimeEquals(std::string_view a, std::string_view b);

// Wipes a string's whole buffer (its capacity, not only its size), then
// empties it: for the few places where a std::string held a secret.
void WipeString(std::string& text);

}  // namespace nds::standin
