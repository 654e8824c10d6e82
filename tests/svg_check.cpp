/*
 * Reads XML in one forward loop without recursion. Each turn of parseXml takes the text up to the
 * next '<', then either an end tag, which pops the stack of open elements, or a start tag, which
 * appends an element and may push its index. That stack supplies the ancestors, receives the text
 * and must be empty at the end.
 */
#include "svg_check.h"

#include <cstdlib>
#include <cstring>

namespace {

bool isNameByte(char byte) {
    return (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || (byte >= '0' && byte <= '9') ||
           byte == '-' || byte == '_' || byte == ':' || byte == '.';
}

// Decodes the entities of text or an attribute value; false for a bad one or a stray '<'.
bool decode(const std::string& raw, std::string* out) {
    // The output is cleared first, so the caller gets this text alone. On failure it may hold the
    // part decoded so far.
    out->clear();
    for (std::size_t at = 0; at < raw.size(); ++at) {
        if (raw[at] == '<') return false;
        if (raw[at] != '&') {
            *out += raw[at];
            continue;
        }
        std::size_t end = raw.find(';', at);
        if (end == std::string::npos) return false;
        std::string name = raw.substr(at + 1, end - at - 1);
        static const std::map<std::string, char> kNamed = {
            {"amp", '&'}, {"lt", '<'}, {"gt", '>'}, {"quot", '"'}, {"apos", '\''}};
        // A numeric reference such as &#233; becomes a single '?', whatever its number, so tests
        // cannot compare such characters through this reader.
        auto found = kNamed.find(name);
        if (found != kNamed.end()) {
            *out += found->second;
        } else if (name.size() > 1 && name[0] == '#') {
            *out += '?';
        } else {
            return false;
        }
        // Lands on the ';' and the loop's own increment steps past it: in "a&lt;b" the '&' is at
        // 1, the ';' at 4, and reading goes on at 5.
        at = end;
    }
    return true;
}

// error points at the caller's string, so fail writes the reason there directly, with the offset
// reached so far.
struct Reader {
    const std::string& text;
    std::size_t at;
    std::string* error;
    bool fail(const std::string& why) {
        *error = why + " at byte " + std::to_string(at);
        return false;
    }
};

bool readName(Reader& r, std::string* name) {
    std::size_t start = r.at;
    while (r.at < r.text.size() && isNameByte(r.text[r.at])) ++r.at;
    *name = r.text.substr(start, r.at - start);
    return !name->empty();
}

void skipSpace(Reader& r) {
    while (r.at < r.text.size() && std::strchr(" \t\r\n", r.text[r.at]) != nullptr) ++r.at;
}

// Called just after the tag name. It consumes the end of the tag, and *empty tells the caller
// whether an end tag is still to come.
bool readAttributes(Reader& r, XmlElement& element, bool* empty) {
    for (;;) {
        skipSpace(r);
        if (r.text.compare(r.at, 2, "/>") == 0) {
            r.at += 2;
            *empty = true;
            return true;
        }
        if (r.at < r.text.size() && r.text[r.at] == '>') {
            ++r.at;
            *empty = false;
            return true;
        }
        std::string name;
        if (!readName(r, &name)) return r.fail("bad attribute name");
        // The equals sign and a double quote must follow the name directly: a = "1" and a='1' are
        // both refused.
        if (r.text.compare(r.at, 2, "=\"") != 0) return r.fail("attribute " + name + " without a quoted value");
        r.at += 2;
        std::size_t end = r.text.find('"', r.at);
        if (end == std::string::npos) return r.fail("unterminated attribute");
        std::string value;
        if (!decode(r.text.substr(r.at, end - r.at), &value)) return r.fail("bad attribute value");
        // emplace does not replace an existing key, so a false second member reveals a repeated
        // attribute.
        if (!element.attributes.emplace(name, value).second) return r.fail("attribute " + name + " twice");
        r.at = end + 1;
    }
}

}  // namespace

bool parseXml(const std::string& text, std::vector<XmlElement>* elements, std::string* error) {
    Reader r = {text, 0, error};
    // The declaration is recognised at the very first byte; after a leading blank it would be read
    // as a tag and refused for its '?'.
    if (text.compare(0, 5, "<?xml") == 0) {
        r.at = text.find("?>");
        if (r.at == std::string::npos) return r.fail("unterminated prolog");
        r.at += 2;
    }
    std::vector<std::size_t> open;
    bool rootSeen = false;
    while (r.at < text.size()) {
        std::size_t next = text.find('<', r.at);
        // Without another '<' this takes the rest of the document, which is still checked before
        // the loop ends.
        std::string raw = text.substr(r.at, next == std::string::npos ? std::string::npos : next - r.at);
        std::string decoded;
        if (!decode(raw, &decoded)) return r.fail("bad text");
        // The raw text is tested, not the decoded one, so even a reference standing for a blank is
        // refused outside the root.
        if (open.empty() && raw.find_first_not_of(" \t\r\n") != std::string::npos) return r.fail("text outside the root");
        if (!open.empty()) (*elements)[open.back()].text += decoded;
        if (next == std::string::npos) break;
        r.at = next + 1;
        if (r.at < text.size() && text[r.at] == '/') {
            ++r.at;
            std::string name;
            if (!readName(r, &name) || r.at >= text.size() || text[r.at] != '>') return r.fail("bad end tag");
            // Elements must close in reverse order of opening: in <a><b></a> the innermost open
            // element is b, so the end tag a fails.
            if (open.empty() || (*elements)[open.back()].name != name) return r.fail("end tag " + name + " does not match");
            ++r.at;
            open.pop_back();
            continue;
        }
        // An empty stack after the first element means the root has closed, so another start tag
        // would be a second root.
        if (open.empty() && rootSeen) return r.fail("a second root");
        XmlElement element;
        if (!readName(r, &element.name)) return r.fail("bad tag name");
        // Copied before the element's own index is pushed, so the list runs from the root to the
        // direct parent.
        element.ancestors = open;
        bool empty = false;
        if (!readAttributes(r, element, &empty)) return false;
        rootSeen = true;
        elements->push_back(element);
        // Self-closed elements are not pushed, as no end tag will pop them.
        if (!empty) open.push_back(elements->size() - 1);
    }
    if (!open.empty()) return r.fail("unclosed " + (*elements)[open.back()].name);
    if (!rootSeen) return r.fail("no root element");
    return true;
}

std::vector<std::pair<double, double>> pointsOf(const std::string& points) {
    std::vector<std::pair<double, double>> out;
    const char* p = points.c_str();
    for (;;) {
        char* end = nullptr;
        double x = std::strtod(p, &end);
        // A pair counts once both numbers are read; the first malformed one ends the list and
        // keeps those before it, so "1,2 3" gives one pair.
        if (end == p || *end != ',') break;
        p = end + 1;
        double y = std::strtod(p, &end);
        if (end == p) break;
        out.emplace_back(x, y);
        p = end;
    }
    return out;
}
