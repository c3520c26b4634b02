#pragma once

#include <string>

namespace krv {

// The user's regional separators. Any of them may be empty or longer than
// one character, as some locales have it.
struct Separators {
  std::string decimal = ".";
  std::string date = "/";
  std::string time = ":";
};

// Read at every formatting call, so a locale change made while the program
// runs shows on the next line printed.
class RegionalSettings {
 public:
  virtual ~RegionalSettings() = default;
  virtual const Separators& separators() const = 0;
};

// Fixed separators, for tests and for callers that set them by hand.
class FixedRegionalSettings : public RegionalSettings {
 public:
  FixedRegionalSettings() = default;
  explicit FixedRegionalSettings(Separators s) : seps_(std::move(s)) {}
  const Separators& separators() const override { return seps_; }
  void set(Separators s) { seps_ = std::move(s); }

 private:
  Separators seps_;
};

}  // namespace krv
