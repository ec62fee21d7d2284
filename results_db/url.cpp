#include "results_db/url.h"

#include <string_view>
#include <vector>

#include "results_db/database.h"

namespace fifo::results_db {

namespace {

constexpr std::string_view sqliteScheme = "sqlite:";
constexpr std::string_view postgresqlSchemes[] = {"postgresql://", "postgres://"};

int hexDigit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

std::string percentDecoded(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && hexDigit(text[i + 1]) >= 0 &&
            hexDigit(text[i + 2]) >= 0) {
            out += static_cast<char>(hexDigit(text[i + 1]) * 16 + hexDigit(text[i + 2]));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

// Where the parts of a connection URI lie, as libpq finds them: the user's part ends at
// '@' before the first '/', the parameters follow the first '?'.
struct UriParts {
    std::size_t authority = 0;              // first byte after "://"
    std::size_t at = std::string::npos;     // the '@' that ends the user's part
    std::size_t colon = std::string::npos;  // the ':' before the password
    std::size_t query = std::string::npos;  // the '?'
};

UriParts partsOf(const std::string& text, std::size_t schemeLength) {
    UriParts p;
    p.authority = schemeLength;
    std::size_t i = schemeLength;
    while (i < text.size() && text[i] != '@' && text[i] != '/') {
        ++i;
    }
    if (i < text.size() && text[i] == '@') {
        p.at = i;
        const std::size_t colon = text.find(':', schemeLength);
        p.colon = colon < i ? colon : std::string::npos;
    }
    p.query = text.find('?', p.at == std::string::npos ? schemeLength : p.at);
    return p;
}

// The URI's parameters, "key=value" each, as written.
std::vector<std::string_view> parametersOf(std::string_view text, const UriParts& p) {
    std::vector<std::string_view> parameters;
    if (p.query == std::string::npos) {
        return parameters;
    }
    text.remove_prefix(p.query + 1);
    for (;;) {
        const std::size_t amp = text.find('&');
        parameters.push_back(text.substr(0, amp));
        if (amp == std::string_view::npos) {
            return parameters;
        }
        text.remove_prefix(amp + 1);
    }
}

// A URI scheme as RFC 3986 writes it: a letter, then letters, digits, "+", "-" or ".".
bool isScheme(std::string_view text) {
    const auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    if (text.empty() || !letter(text.front())) {
        return false;
    }
    for (const char c : text) {
        if (!letter(c) && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.') {
            return false;
        }
    }
    return true;
}

// "password", and "sslpassword": that of the SSL client key.
bool isPasswordParameter(std::string_view parameter) {
    const std::string key = percentDecoded(parameter.substr(0, parameter.find('=')));
    return key == "password" || key == "sslpassword";
}

}  // namespace

DbUrl parseDbUrl(const std::string& text) {
    DbUrl url;
    url.text = text;
    if (text.rfind(sqliteScheme, 0) == 0) {
        url.kind = DbUrl::Kind::sqlite;
        url.path = text.substr(sqliteScheme.size());
        if (url.path.empty()) {
            throw DbError(text + ": no database file after \"sqlite:\" (sqlite:PATH)");
        }
        return url;
    }
    std::size_t schemeLength = 0;
    for (std::string_view scheme : postgresqlSchemes) {
        if (text.rfind(scheme, 0) == 0) {
            schemeLength = scheme.size();
        }
    }
    if (schemeLength == 0) {
        // Only the scheme is shown: what follows may hold a password, and so may what
        // stands before the first colon of a text that is no URI ("password=...:...").
        const std::size_t colon = text.find(':');
        const std::string scheme = colon != std::string::npos && isScheme(text.substr(0, colon))
                                       ? text.substr(0, colon + 1)
                                       : "";
        throw DbError("\"" + (scheme.empty() ? std::string("(no scheme)") : scheme) +
                      "...\" is no database URL: sqlite:PATH or postgresql://... (a libpq "
                      "connection URI)");
    }
    url.kind = DbUrl::Kind::postgresql;
    const UriParts p = partsOf(text, schemeLength);
    // A "/" or "@" written as such in a password ends the user's part early: libpq would
    // read the password's rest as the host or port, and name it in its messages. Only a
    // parameter's value ("?user=ops@lab") may hold another "@".
    std::size_t strayAt = std::string::npos;
    for (std::size_t at = text.find('@'); at != std::string::npos; at = text.find('@', at + 1)) {
        const std::size_t question = text.rfind('?', at);
        const bool inValue = question != std::string::npos && text.find('=', question) < at;
        if (at != p.at && !inValue) {
            strayAt = at;
        }
    }
    if (strayAt != std::string::npos) {
        const std::size_t question = text.find('?', strayAt);
        throw DbError(text.substr(0, schemeLength) + "..." +
                      text.substr(strayAt, question - strayAt) +  // to the "?" or the end
                      ": holds an \"@\" that does not end the user's part: write \"/\" and "
                      "\"@\" in a user name or password as %2F and %40");
    }
    if (p.colon != std::string::npos) {
        const std::string written = text.substr(p.colon + 1, p.at - p.colon - 1);
        url.secrets_.push_back(written);
        url.secrets_.push_back(percentDecoded(written));
        url.holdsPassword_ = true;
    }
    for (const std::string_view parameter : parametersOf(text, p)) {
        const std::size_t eq = parameter.find('=');
        if (isPasswordParameter(parameter) && eq != std::string_view::npos) {
            url.secrets_.emplace_back(parameter.substr(eq + 1));
            url.secrets_.push_back(percentDecoded(parameter.substr(eq + 1)));
            url.holdsPassword_ = true;
        }
    }
    std::erase_if(url.secrets_, [](const std::string& s) { return s.empty(); });
    return url;
}

std::string DbUrl::shown() const {
    if (kind == Kind::sqlite) {
        return text;
    }
    const std::size_t schemeLength = text.find("://") + 3;
    const UriParts p = partsOf(text, schemeLength);
    std::string out = text.substr(0, p.query);
    if (p.colon != std::string::npos) {
        out.erase(p.colon, p.at - p.colon);
    }
    char separator = '?';
    for (const std::string_view parameter : parametersOf(text, p)) {
        if (!parameter.empty() && !isPasswordParameter(parameter)) {
            out += separator;
            out += parameter;
            separator = '&';
        }
    }
    return out;
}

std::string DbUrl::scrub(std::string message) const {
    for (const std::string& secret : secrets_) {
        for (std::size_t at = message.find(secret); at != std::string::npos;
             at = message.find(secret, at + 3)) {
            message.replace(at, secret.size(), "***");
        }
    }
    return message;
}

}  // namespace fifo::results_db
