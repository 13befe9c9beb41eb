// Text helpers; see TextTools.h for the rules.
#include "base/TextTools.h"

// The value is built in 64 bits and compared with the limit after each digit, so it never wraps,
// and a text with too many digits gives Default instead of a cut-off number.
int32_t IntOrDefault(const std::string& Text, int32_t Default)
{
    size_t i = 0;
    const size_t n = Text.size();
    while (i < n && Text[i] == ' ') ++i;
    bool negative = false;
    if (i < n && (Text[i] == '-' || Text[i] == '+')) {
        negative = Text[i] == '-';
        ++i;
    }
    unsigned base = 10;
    if (i < n && (Text[i] == '$' || Text[i] == 'x' || Text[i] == 'X')) {
        base = 16;
        ++i;
    } else if (i + 1 < n && Text[i] == '0' && (Text[i + 1] == 'x' || Text[i + 1] == 'X')) {
        base = 16;
        i += 2;
    }
    // A sign or prefix with nothing after it, such as "-" or "0x", gives Default, as does an empty
    // or all-space text.
    if (i >= n) return Default;

    // Magnitude limit: 2^31 for a negative value, 2^31 - 1 otherwise.
    const uint64_t limit = negative ? uint64_t(1) << 31 : (uint64_t(1) << 31) - 1;
    uint64_t value = 0;
    for (; i < n; ++i) {
        const char c = Text[i];
        unsigned digit;
        if (c >= '0' && c <= '9')
            digit = unsigned(c - '0');
        else if (base == 16 && c >= 'a' && c <= 'f')
            digit = unsigned(c - 'a' + 10);
        else if (base == 16 && c >= 'A' && c <= 'F')
            digit = unsigned(c - 'A' + 10);
        else
            return Default;
        value = value * base + digit;
        // The value is at most 2^31 before the multiplication by at most 16, so it stays far
        // inside 64 bits.
        if (value > limit) return Default;
    }
    // "-2147483648" reaches 2^31, exactly the negative limit, and its negation in 64 bits casts to
    // INT32_MIN; "+2147483648" exceeds the limit 2^31 - 1 and gives Default.
    return negative ? int32_t(-int64_t(value)) : int32_t(value);
}

std::string TrimText(const std::string& Text)
{
    size_t b = 0, e = Text.size();
    while (b < e && static_cast<unsigned char>(Text[b]) <= 32) ++b;
    while (e > b && static_cast<unsigned char>(Text[e - 1]) <= 32) --e;
    // For an all-blank text, b meets e and the result is empty.
    return Text.substr(b, e - b);
}

std::string LowerAscii(const std::string& Text)
{
    std::string s = Text;
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return s;
}

// An empty Text still gives one empty piece, so List is never empty afterwards.
void SplitText(char Delimiter, const std::string& Text, std::vector<std::string>& List)
{
    List.clear();
    size_t start = 0;
    for (;;) {
        const size_t pos = Text.find(Delimiter, start);
        if (pos == std::string::npos) {
            List.push_back(Text.substr(start));
            return;
        }
        List.push_back(Text.substr(start, pos - start));
        start = pos + 1;
    }
}

std::string TrimTrailingChar(const std::string& Text, char Ch)
{
    size_t e = Text.size();
    while (e > 0 && Text[e - 1] == Ch) --e;
    return Text.substr(0, e);
}

// "/tools/prog": slash = 6, a = 7, Path[5] is 's', so a becomes 6 and the result is "/tools". A
// slash preceded by another slash keeps both, as in "a//b" giving "a//".
std::string FolderOfPath(const std::string& Path)
{
    const size_t slash = Path.rfind('/');
    if (slash == std::string::npos) return std::string();
    size_t a = slash + 1;  // 1-based position of the last separator
    if (a > 1 && Path[a - 2] != '/') a -= 1;
    return Path.substr(0, a);
}

std::string EscapeControls(const std::string& Text)
{
    std::string out;
    for (const char c : Text) {
        const auto u = static_cast<unsigned char>(c);
        if (c == '\n')
            out += "\\n";
        else if (c == '\r')
            out += "\\r";
        else if (c == '\t')
            out += "\\t";
        else if (u < 32 || u == 127) {
            // The remaining control bytes, below 32 and 127, are written as "\x" and two lowercase
            // hex digits: 127 gives "\x7f".
            static const char hex[] = "0123456789abcdef";
            out += "\\x";
            out += hex[u >> 4];
            out += hex[u & 15];
        } else
            out += c;
    }
    return out;
}
