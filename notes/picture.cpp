// A note's kept drawing: its checks and its written form.
#include "notes/picture.h"

namespace picture {

namespace {
// fault() compares keys with these two entries by index, and normalized() inserts in this order; a
// further name here would still be refused by fault() until its test is extended.
const char *const MEMBERS[] = {"tulip", "notes"};
}

bool present(const Json &pic)
{
    if (!pic.is_object())
        return false;
    // An empty text counts as no drawing: {"tulip": ""} is not present, and normalized() turns it
    // into null.
    for (const char *m : MEMBERS)
        if (const auto it = pic.find(m); it != pic.end() && it->is_string() && !it->get_ref<const std::string &>().empty())
            return true;
    return false;
}

std::optional<std::string> fault(const Json &pic)
{
    if (pic.is_null())
        return std::nullopt;
    if (!pic.is_object())
        return std::string("the picture is not an object");
    for (auto it = pic.begin(); it != pic.end(); ++it) {
        if (it.key() != MEMBERS[0] && it.key() != MEMBERS[1])
            return "the picture has a member \"" + it.key() + "\" that is neither \"tulip\" nor \"notes\"";
        if (!it->is_string())
            return "the picture's \"" + it.key() + "\" is not a text";
        if (it->get_ref<const std::string &>().size() > MAX_BYTES)
            return "the picture's \"" + it.key() + "\" is over 2 MB";
    }
    return std::nullopt;
}

Json normalized(const Json &pic)
{
    if (!present(pic))
        return Json();
    Json out = Json::object();
    // present() vouches for one member only, and get_ref throws on a value that is not a string:
    // with {"tulip": "x", "notes": 5} this loop throws, so fault() has to pass first.
    for (const char *m : MEMBERS)
        if (const auto it = pic.find(m); it != pic.end() && !it->get_ref<const std::string &>().empty())
            out[m] = *it;
    return out;
}

std::string member(const Json &pic, const char *name)
{
    if (!pic.is_object())
        return {};
    const auto it = pic.find(name);
    return it != pic.end() && it->is_string() ? it->get<std::string>() : std::string();
}

} // namespace picture
