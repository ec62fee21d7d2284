#pragma once

#include <langinfo.h>
#include <locale.h>

#include <optional>
#include <string>
#include <string_view>

// Character sets on POSIX systems: the user's locale, and conversion from its character
// set to UTF-8 through iconv. Used for board names and for the decimal separator.
namespace fifo::common {

// True when `codeset` names UTF-8, however it is spelled: case, '-' and '_' are ignored,
// so "UTF-8" (glibc, macOS), "utf8" (locale names on several systems) and "UTF_8" all
// count. Text in such a codeset is validated here instead of being handed to iconv.
bool isUtf8Name(std::string_view codeset);

// The user's locale for the categories in `categoryMask` (LC_CTYPE_MASK, ...), as the
// environment sets it (LC_ALL, LC_*, LANG), or the C locale when that names no
// installed locale.
class UserLocale final {
  public:
    explicit UserLocale(int categoryMask);
    ~UserLocale();
    UserLocale(const UserLocale&) = delete;
    UserLocale& operator=(const UserLocale&) = delete;

    // False only when not even the C locale could be created.
    bool valid() const { return handle_ != locale_t{}; }

    // nl_langinfo for this locale; empty when the locale is not valid.
    std::string item(nl_item which) const;

  private:
    locale_t handle_;
};

// The character set of the user's locale for LC_CTYPE, or the C locale's.
std::string userCodeset();

// Converts `bytes` from `codeset` (an iconv name such as "ISO-8859-1") to UTF-8. Every
// byte that does not convert, and an incomplete sequence at the end, becomes U+FFFD and
// conversion goes on with the next byte. A UTF-8 codeset is validated instead (each
// maximal invalid subsequence becomes one U+FFFD). When iconv does not know the codeset,
// ASCII bytes pass and all others become U+FFFD.
std::string convertToUtf8(std::string_view bytes, const char* codeset);

// The longest start of `bytes` that converts from `codeset`, as UTF-8: conversion stops
// at the first byte that does not convert or at an incomplete sequence at the end.
// nullopt when iconv does not know the codeset.
std::optional<std::string> convertPrefixToUtf8(std::string_view bytes, const char* codeset);

}  // namespace fifo::common
