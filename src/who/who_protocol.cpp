/*
 * Writes and reads single lines of the helper protocol. formatWhoLine joins a type word and its
 * fields with tabs, escaping each field. parseWhoLine splits a line back on unescaped tabs and
 * checks field counts and numbers, returning nothing for a line it cannot use.
 */
#include "who/who_protocol.h"

#include <charconv>

namespace tarvex::watch {

namespace {

// Every field, even an empty one, starts with its tab, so empty texts keep their place.
void appendField(std::string& out, std::string_view field) {
    out += '\t';
    for (const char c : field) {
        switch (c) {
            case '\\':
                out += "\\\\";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\n':
                out += "\\n";
                break;
            default:
                out += c;
        }
    }
}

// Always holds at least one field, so f[0] exists even for empty text. An unknown escape keeps its
// letter, and a backslash at the very end stays as is.
std::vector<std::string> splitFields(std::string_view text) {
    std::vector<std::string> fields(1);
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\t') {
            fields.emplace_back();
        } else if (c == '\\' && i + 1 < text.size()) {
            const char e = text[++i];
            fields.back() += e == 't' ? '\t' : e == 'n' ? '\n' : e;
        } else {
            fields.back() += c;
        }
    }
    return fields;
}

template <typename T>
bool number(const std::string& text, T& value) {
    // The whole text must be the number: 12a, an empty text, and a minus sign for an unsigned type
    // all fail.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size();
}

}  // namespace

std::string formatWhoLine(const WhoLine& line) {
    std::string out;
    switch (line.type) {
        case WhoLine::kReady:
            out = "ready";
            appendField(out, std::to_string(line.count));
            break;
        case WhoLine::kRecord: {
            out = "R";
            std::string codes;
            // Bits become digits in rising order: actions 0b1010 (codes 1 and 3) write 13, and
            // bits outside 1..5 are not written.
            for (std::uint32_t code = 1; code <= 5; ++code) {
                if ((line.actions & actionBit(code)) != 0) {
                    codes += static_cast<char>('0' + code);
                }
            }
            appendField(out, codes);
            appendField(out, std::to_string(line.pid));
            appendField(out, line.program);
            appendField(out, line.user);
            appendField(out, line.path);
            break;
        }
        case WhoLine::kLost:
            out = "lost";
            // Count 0 writes a bare lost, which parses back to count 0.
            if (line.count != 0) {
                appendField(out, std::to_string(line.count));
            }
            break;
        case WhoLine::kError:
            out = "error";
            appendField(out, line.kind);
            appendField(out, std::to_string(line.error));
            appendField(out, line.text);
            break;
    }
    return out;
}

std::optional<WhoLine> parseWhoLine(std::string_view text) {
    const std::vector<std::string> f = splitFields(text);
    WhoLine line;
    // Each type needs a minimum number of fields; further fields are ignored, so either side can
    // add some.
    if (f[0] == "ready" && f.size() >= 2) {
        line.type = WhoLine::kReady;
        if (!number(f[1], line.count)) {
            return std::nullopt;
        }
    } else if (f[0] == "R" && f.size() >= 6) {
        line.type = WhoLine::kRecord;
        // An empty code field is accepted with actions 0, and repeated digits set the same bit.
        // For R\t2\t42\tcat\troot\ta/b, actions is 1<<2 = 4 and pid is 42.
        for (const char c : f[1]) {
            if (c < '1' || c > '5') {
                return std::nullopt;
            }
            line.actions |= actionBit(static_cast<std::uint32_t>(c - '0'));
        }
        if (!number(f[2], line.pid)) {
            return std::nullopt;
        }
        line.program = f[3];
        line.user = f[4];
        line.path = f[5];
    } else if (f[0] == "lost") {
        line.type = WhoLine::kLost;
        if (f.size() >= 2 && !number(f[1], line.count)) {
            return std::nullopt;
        }
    } else if (f[0] == "error" && f.size() >= 4) {
        line.type = WhoLine::kError;
        line.kind = f[1];
        if (!number(f[2], line.error)) {
            return std::nullopt;
        }
        line.text = f[3];
    } else {
        return std::nullopt;
    }
    return line;
}

}  // namespace tarvex::watch
