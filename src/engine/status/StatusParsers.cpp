#include "engine/status/StatusParsers.h"

#include "EngineGuard.h" // last: stops the build when a window header came before

namespace
{
/** A property-list value as a var: dict → object, array → array, string, integer, real, true and false
    as themselves, date and data as their text. Empty (void) for anything else. */
juce::var plistValue(const juce::XmlElement& element, int depth = 0)
{
    if (depth > 64)
        return {};

    auto tag = element.getTagName();

    if (tag == "dict")
    {
        auto* object = new juce::DynamicObject();
        juce::var result(object);
        juce::String key;

        for (auto* child : element.getChildIterator())
        {
            if (child->getTagName() == "key")
            {
                key = child->getAllSubText();
                continue;
            }

            if (key.isNotEmpty())
                object->setProperty(key, plistValue(*child, depth + 1));

            key.clear();
        }

        return result;
    }

    if (tag == "array")
    {
        juce::Array<juce::var> values;

        for (auto* child : element.getChildIterator())
            values.add(plistValue(*child, depth + 1));

        return values;
    }

    if (tag == "string" || tag == "date" || tag == "data")
        return element.getAllSubText();

    if (tag == "integer")
        return element.getAllSubText().trim().getLargeIntValue();

    if (tag == "real")
        return element.getAllSubText().trim().getDoubleValue();

    if (tag == "true" || tag == "false")
        return tag == "true";

    return {};
}

/** Whether JUCE's XML reader can be given text (a property list, from its declaration or its plist tag
    on): it must hold no processing instruction after the declaration, and nest no deeper than a property
    list of the program's ever does. JUCE 7.0.5's reader loops for good on a processing instruction that
    text follows inside an element ("<dict><?x?>a</dict>"), and recurses once per level of nesting (its
    stack would run out long before a file of a few hundred KiB does); neither is in any property list
    that Apple's tools write. */
bool isSafeForXmlReader(const juce::String& text)
{
    auto declarationEnd = text.startsWith("<?xml") ? text.indexOf("?>") : 0;

    if (declarationEnd < 0 || text.indexOf(declarationEnd, "<?") >= 0)
        return false;

    constexpr int maxDepth = 256;
    int depth = 0;

    for (auto p = text.getCharPointer(); !p.isEmpty();)
    {
        auto c = p.getAndAdvance();

        if (c == '/' && *p == '>')
            --depth; // an empty element's end ("<dict/>")
        else if (c == '<' && *p == '/')
            --depth;
        else if (c == '<' && (juce::CharacterFunctions::isLetter(*p) || *p == '_' || *p == ':') &&
                 ++depth > maxDepth)
            return false;
    }

    return true;
}

/** The top value of a property list in text, which may have other text around it (a tool's notes on
    its standard error). */
juce::var parsePlist(const juce::String& text)
{
    auto start = text.indexOf("<?xml");

    if (start < 0)
        start = text.indexOf("<plist");

    auto end = text.lastIndexOf("</plist>");

    if (start < 0 || end < start)
        return {};

    auto document = text.substring(start, end + (int)std::strlen("</plist>"));

    if (!isSafeForXmlReader(document))
        return {};

    auto xml = juce::parseXML(document);

    if (xml == nullptr || !xml->hasTagName("plist") || xml->getNumChildElements() != 1)
        return {};

    return plistValue(*xml->getChildElement(0));
}

juce::String stringProperty(const juce::var& object, const char* name)
{
    auto value = object.getProperty(name, {});
    return value.isString() ? value.toString().trim() : juce::String();
}

/** Adds the names of the devices in items (a bus's or a device's _items) and of those found in their own
    _items, at any depth: a device chained behind another is listed inside that one's _items. False for
    anything that is not that shape. */
bool addDevices(const juce::var& items, juce::StringArray& names, int depth)
{
    if (items.isVoid())
        return true;

    if (!items.isArray() || depth > 63)
        return false;

    for (auto& device : *items.getArray())
    {
        auto name = stringProperty(device, "_name");

        if (!device.isObject() || name.isEmpty())
            return false;

        names.add(name);

        if (!addDevices(device.getProperty("_items", {}), names, depth + 1))
            return false;
    }

    return true;
}

bool isNumber(const juce::String& token)
{
    return token.isNotEmpty() && token.containsOnly("0123456789");
}
} // namespace

std::optional<StatusParsers::BundleInfo> StatusParsers::parseBundleInfo(const juce::String& plist)
{
    auto top = parsePlist(plist);

    if (!top.isObject())
        return std::nullopt;

    BundleInfo info{stringProperty(top, "CFBundleIdentifier"),
                    stringProperty(top, "CFBundleShortVersionString"), stringProperty(top, "CFBundleVersion"),
                    stringProperty(top, "CFBundleExecutable")};

    if (info.identifier.isEmpty())
        return std::nullopt;

    return info;
}

std::optional<bool> StatusParsers::parseLoaded(const juce::String& listing,
                                               const juce::String& bundleIdentifier)
{
    bool found = false;

    for (auto line : juce::StringArray::fromLines(listing))
    {
        line = line.trim();

        // kmutil's note on its standard error, the kextstat shim's own line, and a header.
        if (line.isEmpty() || line.startsWith("No variant specified") || line.startsWith("Executing:") ||
            line.startsWith("Index Refs"))
            continue;

        // A row: index, references, address, size, wired size, [architecture,] name (version) UUID <deps>.
        auto tokens = juce::StringArray::fromTokens(line, " \t", {});
        tokens.removeEmptyStrings();

        // kextstat prints the address with %#-18llx, which writes zero as a plain "0" (kernel components).
        auto isRow = tokens.size() >= 6 && isNumber(tokens[0]) && isNumber(tokens[1]) &&
                     (tokens[2].startsWithIgnoreCase("0x") || tokens[2] == "0");

        if (!isRow)
            return std::nullopt;

        auto named = tokens.indexOf(bundleIdentifier);

        if (named > 2 && tokens[named + 1].startsWithChar('('))
            found = true;
    }

    return found;
}

std::optional<StatusParsers::FireWire> StatusParsers::parseFireWire(const juce::String& xml)
{
    auto top = parsePlist(xml);

    if (!top.isArray())
        return std::nullopt;

    FireWire firewire;
    firewire.bus = false;

    // An empty array: no data type reported at all, as when there is no FireWire hardware.
    for (auto& report : *top.getArray())
    {
        if (!report.isObject())
            return std::nullopt;

        auto type = stringProperty(report, "_dataType");

        if (type.isNotEmpty() && type != "SPFireWireDataType")
            return std::nullopt;

        auto buses = report.getProperty("_items", {});

        if (buses.isVoid())
            continue;

        if (!buses.isArray())
            return std::nullopt;

        for (auto& bus : *buses.getArray())
        {
            if (!bus.isObject())
                return std::nullopt;

            firewire.bus = true;

            if (!addDevices(bus.getProperty("_items", {}), firewire.devices, 0))
                return std::nullopt;
        }
    }

    return firewire;
}

std::optional<std::vector<StatusParsers::AttachedImage>>
StatusParsers::parseAttachedImages(const juce::String& plist)
{
    auto top = parsePlist(plist);

    if (!top.isObject())
        return std::nullopt;

    auto images = top.getProperty("images", {});

    if (!images.isArray())
        return std::nullopt;

    // A path as hdiutil gives it, untrimmed (a volume's name may end in a space): absolute, or none.
    auto pathIn = [](const juce::var& object, const char* key) -> juce::String
    {
        auto value = object.getProperty(key, {});
        return value.isString() && value.toString().startsWithChar('/') ? value.toString() : juce::String();
    };

    std::vector<AttachedImage> found;

    for (auto& image : *images.getArray())
    {
        AttachedImage attached;
        attached.imagePath = pathIn(image, "image-path");

        if (!image.isObject() || attached.imagePath.isEmpty())
            continue;

        if (auto* entities = image.getProperty("system-entities", {}).getArray())
            for (auto& entity : *entities)
                if (auto mountPoint = pathIn(entity, "mount-point"); mountPoint.isNotEmpty())
                    attached.mountPoints.add(mountPoint);

        found.push_back(attached);
    }

    return found;
}

bool isInterfaceName(const juce::String& deviceName)
{
    // Digidesign's names for the family: "Digi 003", "003 Rack", "003R", "Digi 002", "002 Rack".
    for (auto* model : {"003", "002"})
        if (deviceName.containsIgnoreCase(model))
            return true;

    return false;
}
