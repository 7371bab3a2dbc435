#include "engine/produced/KextPolicyProfile.h"

#include "engine/text/XmlText.h"

#include "EngineGuard.h" // last: stops the build when a window header came before

namespace
{
/** text escaped for XML; only texts that XML can hold reach here (build checks them first). */
juce::String escaped(const juce::String& text)
{
    return xmlEscaped(text).value_or(juce::String());
}

juce::String key(const juce::String& name, const juce::String& value)
{
    return "\t<key>" + escaped(name) + "</key>\n\t" + value + "\n";
}

juce::String string(const juce::String& text)
{
    return "<string>" + escaped(text) + "</string>";
}

juce::String uuid()
{
    // PayloadUUID in the usual 8-4-4-4-12 form, upper case.
    return juce::Uuid().toDashedString().toUpperCase();
}

/** The lines of the policy's dictionary, indented to its place inside PayloadContent. */
juce::String indented(const juce::String& lines)
{
    juce::StringArray result;

    for (auto& line : juce::StringArray::fromLines(lines.trimEnd()))
        result.add("\t\t" + line);

    return result.joinIntoString("\n") + "\n";
}
} // namespace

std::optional<juce::String> KextPolicyProfile::build(const juce::String& teamIdentifier,
                                                     const juce::String& bundleIdentifier)
{
    if (!xmlEscaped(teamIdentifier).has_value() || !xmlEscaped(bundleIdentifier).has_value())
        return std::nullopt;

    // The keys, their types and what is required follow Apple's published reference for profiles
    // (github.com/apple/device-management: mdm/profiles/TopLevel.yaml for the outer payload, and
    // mdm/profiles/com.apple.syspolicy.kernel-extension-policy.yaml for the policy: macOS 10.13.2 and
    // later, device channel, a user-approved MDM).
    juce::String policy;
    policy << key("AllowUserOverrides", "<true/>")
           << key("AllowedKernelExtensions", "<dict>\n\t\t<key>" + escaped(teamIdentifier) +
                                                 "</key>\n\t\t<array>\n\t\t\t" + string(bundleIdentifier) +
                                                 "\n\t\t</array>\n\t</dict>")
           << key("PayloadDescription",
                  string("Lets macOS load the Avid 003 / 002 driver's kernel extension without asking."))
           << key("PayloadDisplayName", string("Kernel Extension Policy: Avid 003 / 002 driver"))
           << key("PayloadIdentifier", string(VANTREL_BUNDLE_ID ".kext-policy.driver"))
           << key("PayloadType", string("com.apple.syspolicy.kernel-extension-policy"))
           << key("PayloadUUID", string(uuid())) << key("PayloadVersion", "<integer>1</integer>");

    juce::String profile;
    profile << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
            << "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
               "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
            << "<plist version=\"1.0\">\n<dict>\n"
            << "\t<key>PayloadContent</key>\n\t<array>\n\t\t<dict>\n"
            << indented(policy) << "\t\t</dict>\n\t</array>\n"
            << key("PayloadDescription", string("Allows the Avid 003 / 002 driver (" + bundleIdentifier +
                                                ", team " + teamIdentifier + ") to load. Made by Vantrel."))
            << key("PayloadDisplayName", string("Avid 003 / 002 driver: kernel extension allowed"))
            << key("PayloadIdentifier", string(VANTREL_BUNDLE_ID ".kext-policy"))
            << key("PayloadScope", string("System")) << key("PayloadType", string("Configuration"))
            << key("PayloadUUID", string(uuid())) << key("PayloadVersion", "<integer>1</integer>")
            << "</dict>\n</plist>\n";
    return profile;
}
