/*
 * A recursive descent reader that moves one shared offset through the document and builds the tree
 * as it goes. parseXmlTree skips the declaration and hands the root to readElement, which reads
 * the tag and passes to readContent, which calls readElement again for each child. Every step
 * returns false on failure, and the reason travels up in the reader's error field.
 */
#include "xml_tree.h"

#include <cstdlib>

namespace {

// text is a reference, so the document must outlive the reader. at stays between 0 and
// text.size(); every function leaves it just after what it consumed.
struct XmlReader {
    const std::string& text;
    std::size_t at;
    std::string error;
};

// The first reason is kept, as it is the one nearest the cause. Returning false lets callers write
// return failAt(...).
bool failAt(XmlReader& r, const std::string& what) {
    if (r.error.empty()) r.error = what + " at offset " + std::to_string(r.at);
    return false;
}

void skipSpace(XmlReader& r) {
    while (r.at < r.text.size() && std::string(" \t\r\n").find(r.text[r.at]) != std::string::npos) ++r.at;
}

// compare throws when the offset is past the end of the text, so at must not exceed its size. At
// the very end a non-empty prefix simply does not match.
bool startsWith(const XmlReader& r, const char* prefix) {
    return r.text.compare(r.at, std::string(prefix).size(), prefix) == 0;
}

// The lead byte carries the length and the top bits, and each following byte carries six more.
// 0xE9 takes the two-byte form: 0xC0 | 3 and 0x80 | 0x29, giving C3 A9.
void appendUtf8(std::string& out, unsigned long code) {
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

// Decodes character data up to the stop character.
bool readChars(XmlReader& r, char stop, std::string* out) {
    // The stop character is left unread, and reaching the end of the text also returns true, so
    // the caller must check which of the two happened.
    while (r.at < r.text.size() && r.text[r.at] != stop) {
        char c = r.text[r.at];
        // Reached just for attribute values, because in element content '<' is itself the stop
        // character.
        if (c == '<') return failAt(r, "'<' in character data");
        if (c != '&') {
            *out += c;
            ++r.at;
            continue;
        }
        std::size_t end = r.text.find(';', r.at);
        if (end == std::string::npos) return failAt(r, "'&' without ';'");
        std::string entity = r.text.substr(r.at + 1, end - r.at - 1);
        if (entity == "amp")
            *out += '&';
        else if (entity == "lt")
            *out += '<';
        else if (entity == "gt")
            *out += '>';
        else if (entity == "quot")
            *out += '"';
        else if (entity == "apos")
            *out += '\'';
        else if (entity.size() > 1 && entity[0] == '#') {
            bool hex = entity[1] == 'x';
            char* rest = nullptr;
            unsigned long code = std::strtoul(entity.c_str() + (hex ? 2 : 1), &rest, hex ? 16 : 10);
            // strtoul stops at the first character that is no digit, so anything left before the
            // ';' refuses the reference: &#x41; gives 'A', &#65z; fails.
            if (rest == nullptr || *rest != '\0') return failAt(r, "bad character reference");
            appendUtf8(*out, code);
        } else {
            return failAt(r, "unknown entity &" + entity + ";");
        }
        r.at = end + 1;
    }
    return true;
}

// Stops at a delimiter without consuming it and may return an empty name, which the callers turn
// into an error.
std::string readName(XmlReader& r) {
    std::size_t from = r.at;
    while (r.at < r.text.size() && std::string(" \t\r\n/>=\"'").find(r.text[r.at]) == std::string::npos) ++r.at;
    return r.text.substr(from, r.at - from);
}

bool readElement(XmlReader& r, XmlNode* element);

// Starts just after the '>' of the opening tag and ends after the matching end tag. Text around
// children is appended to the same string, so <a>x<b/>y</a> gives a the text "xy".
bool readContent(XmlReader& r, XmlNode* element) {
    for (;;) {
        if (!readChars(r, '<', &element->text)) return false;
        if (r.at >= r.text.size()) return failAt(r, "<" + element->name + "> never closed");
        // This test must come before the child is read, since an end tag also begins with '<'.
        if (startsWith(r, "</")) {
            r.at += 2;
            if (readName(r) != element->name) return failAt(r, "mismatched end of <" + element->name + ">");
            skipSpace(r);
            if (r.at >= r.text.size() || r.text[r.at] != '>') return failAt(r, "end tag not closed");
            ++r.at;
            return true;
        }
        XmlNode child;
        if (!readElement(r, &child)) return false;
        element->children.push_back(child);
    }
}

bool readElement(XmlReader& r, XmlNode* element) {
    // The caller has already checked that the reader stands on '<'.
    ++r.at;  // the '<'
    element->name = readName(r);
    if (element->name.empty()) return failAt(r, "element without a name");
    for (;;) {
        skipSpace(r);
        if (r.at >= r.text.size()) return failAt(r, "tag not closed");
        // An element closed this way has no content, so readContent, which would look for an end
        // tag, is not called.
        if (startsWith(r, "/>")) {
            r.at += 2;
            return true;
        }
        if (r.text[r.at] == '>') {
            ++r.at;
            return readContent(r, element);
        }
        std::string name = readName(r);
        skipSpace(r);
        if (name.empty() || r.at >= r.text.size() || r.text[r.at] != '=') return failAt(r, "bad attribute");
        ++r.at;
        skipSpace(r);
        if (r.at >= r.text.size() || (r.text[r.at] != '"' && r.text[r.at] != '\''))
            return failAt(r, "unquoted attribute");
        // The opening quote becomes the stop character, so the other kind of quote may appear
        // inside the value.
        char quote = r.text[r.at++];
        std::string value;
        if (!readChars(r, quote, &value)) return false;
        if (r.at >= r.text.size()) return failAt(r, "attribute not closed");
        ++r.at;
        // Checked before storing, because operator[] would silently overwrite the first value.
        if (element->attributes.count(name) != 0) return failAt(r, "attribute " + name + " twice");
        element->attributes[name] = value;
    }
}

}  // namespace

// The pointers lead into children, so they hold as long as this node lives and that vector is not
// changed.
std::vector<const XmlNode*> XmlNode::named(const std::string& childName) const {
    std::vector<const XmlNode*> found;
    for (const XmlNode& child : children) {
        if (child.name == childName) found.push_back(&child);
    }
    return found;
}

bool parseXmlTree(const std::string& document, XmlNode* root, std::string* error) {
    // Pass a fresh root: text and children are appended to it, and a failed parse may leave it
    // partly filled.
    XmlReader r = {document, 0, ""};
    skipSpace(r);
    if (startsWith(r, "<?xml")) {
        std::size_t end = document.find("?>", r.at);
        if (end == std::string::npos) {
            *error = "declaration not closed";
            return false;
        }
        r.at = end + 2;
    }
    skipSpace(r);
    bool ok = r.at < document.size() && document[r.at] == '<' && readElement(r, root);
    if (ok) {
        skipSpace(r);
        if (r.at != document.size()) ok = failAt(r, "text after the root element");
    } else if (r.error.empty()) {
        // Covers an empty document or one that does not begin with '<', where readElement never
        // ran to give a reason.
        failAt(r, "no root element");
    }
    if (!ok) *error = r.error;
    return ok;
}
