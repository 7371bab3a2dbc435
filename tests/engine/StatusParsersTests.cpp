// The readers of what macOS's tools and files say, as tables: the kext's Info.plist, the listings of
// the loaded kexts, system_profiler's FireWire report and hdiutil's list of attached images. No window, no X
// server.

#include "engine/status/StatusParsers.h"
#include "support/MacOutputs.h"

#include <gtest/gtest.h>

// The identifier decides: without it as a string there is no answer at all, while missing versions
// only leave their fields empty. Texts that are cut short, binary or hostile in shape must give no
// answer either, and the parser has to return from them.
TEST(StatusParsers, BundleInfoIsReadFromTheKextsInfoPlist)
{
    struct Case
    {
        const char* name;
        juce::String text;
        // std::nullopt means that the text gives no usable identity, which differs from a
        // BundleInfo with empty fields.
        std::optional<StatusParsers::BundleInfo> expected;
    };

    // Traced through two cases: "no versions" has an identifier, so it gives com.x.y and empty
    // strings; "no identifier" has a version, yet gives nothing. The 5000 nested arrays are
    // well-formed XML with a valid dictionary inside, so it is their depth that must be refused,
    // before any recursion uses up the stack.
    const Case cases[] = {
        {"Xcode's layout",
         infoPlist("<dict>\n\t<key>CFBundleExecutable</key>\n\t<string>Avid00Family</string>\n"
                   "\t<key>CFBundleIdentifier</key>\n\t<string>com.avid.driver.Avid00Family</string>\n"
                   "\t<key>CFBundleShortVersionString</key>\n\t<string>11.1.5</string>\n"
                   "\t<key>CFBundleVersion</key>\n\t<string>11.1.5f3</string>\n"
                   "\t<key>IOKitPersonalities</key>\n\t<dict><key>x</key><dict/></dict>\n</dict>"),
         StatusParsers::BundleInfo{kextId, "11.1.5", "11.1.5f3", "Avid00Family"}},
        {"no versions", infoPlist("<dict><key>CFBundleIdentifier</key><string>com.x.y</string></dict>"),
         StatusParsers::BundleInfo{"com.x.y", "", "", ""}},
        {"no identifier", infoPlist("<dict><key>CFBundleVersion</key><string>1</string></dict>"),
         std::nullopt},
        {"identifier of the wrong type",
         infoPlist("<dict><key>CFBundleIdentifier</key><integer>3</integer></dict>"), std::nullopt},
        {"not a dictionary", infoPlist("<array><string>com.x.y</string></array>"), std::nullopt},
        {"a binary property list", "bplist00\xd1\x01\x02Q", std::nullopt},
        {"garbage", "<plist><dict><key>CFBundleIdentifier</key><string>com", std::nullopt},
        // Found by fuzzing: JUCE's XML reader looped for good on a processing instruction followed by
        // text inside an element, and recursed once per level of nesting.
        {"a processing instruction inside, text after it",
         infoPlist("<dict><key>CFBundleIdentifier</key><string>com.x.y</string><?x?>a</dict>"), std::nullopt},
        {"nested deeper than any property list",
         infoPlist(juce::String::repeatedString("<array>", 5000) +
                   "<dict><key>CFBundleIdentifier</key>"
                   "<string>com.x.y</string></dict>" +
                   juce::String::repeatedString("</array>", 5000)),
         std::nullopt},
        {"empty", "", std::nullopt},
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto info = StatusParsers::parseBundleInfo(c.text);
        // Fatal, because the comparisons below read c.expected whenever info has a value; a
        // mismatch would read an empty optional.
        ASSERT_EQ(info.has_value(), c.expected.has_value());

        if (info.has_value())
        {
            EXPECT_EQ(info->identifier, c.expected->identifier);
            EXPECT_EQ(info->shortVersion, c.expected->shortVersion);
            EXPECT_EQ(info->version, c.expected->version);
        }
    }
}

// The answer has three values: true when a row names the kext, false when the listing is
// understood and has no such row, and nothing when some line is not understood. The last keeps a
// failed command from passing for "not loaded".
TEST(StatusParsers, LoadedIsReadFromTheListingsOfKextstatAndKmutil)
{
    struct Case
    {
        const char* name;
        juce::String listing;
        // An optional that holds false still tests as true in a plain if, so code that uses the
        // answer has to look at the value inside.
        std::optional<bool> loaded;
    };

    // Known notes, the header and rows of other kexts are passed over. An empty listing is a valid
    // "no", since kextstat prints nothing when its filter finds nothing. The identifier must match
    // whole: kextId with a "2" after it is another kext. "A row and garbage" gives no answer even
    // though its first row matches, because a single unknown line spoils the listing.
    const Case cases[] = {
        {"kextstat -l -b, loaded", kextRow(kextId) + "\n", true},
        {"kextstat -l -b, not loaded: nothing", "", false},
        {"kmutil, its note, then the row",
         "No variant specified, falling back to release\n" + kextRow(kextId), true},
        {"kmutil, only its note", "No variant specified, falling back to release\n", false},
        {"kextstat on 11+, the shim's line first",
         "Executing: /usr/bin/kmutil showloaded --list-only\n" + kextRow(kextId), true},
        {"with a header",
         "Index Refs Address            Size       Wired      Name (Version) UUID <Linked Against>\n" +
             kextRow(kextId),
         true},
        {"with an architecture column",
         "  172    0 0xffffff7f83a1d000 0x9000     0x9000     x86_64 " + kextId + " (11.1.5) <1>", true},
        // kext_tools' kextstat_main.c prints the address, size and wired size with %#-18llx / %#-10llx:
        // zero comes out as a plain "0", as the kernel's own components show.
        {"kernel components first, with zero address, size and wired size",
         "    1   95 0                  0          0          com.apple.kpi.bsd (19.6.0) "
         "3C7E9F27-2B0E-3D54-9A4B-6E1D0C9B1A2F <>\n"
         "    2    8 0                  0          0          com.apple.kpi.dsep (19.6.0) "
         "8D4A7F11-0C2B-3E6D-8F4A-1B2C3D4E5F60 <>\n" +
             kextRow(kextId),
         true},
        {"only zero rows",
         "    1   95 0                  0          0          com.apple.kpi.bsd (19.6.0) <>\n", false},
        {"another kext only", kextRow("com.avid.driver.Other"), false},
        {"a name that only starts alike", kextRow(kextId + "2"), false},
        {"an error instead", "kmutil: Error Domain=KMErrorDomain Code=1", std::nullopt},
        {"garbage", "\x01\x02 not a listing", std::nullopt},
        {"a row and garbage", kextRow(kextId) + "\nsomething else", std::nullopt},
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The optionals are compared whole, so a false where nothing was expected fails as well.
        EXPECT_EQ(StatusParsers::parseLoaded(c.listing, kextId), c.loaded);
    }
}

// The report is nested: the outer _items holds the buses, each bus's _items its devices, and a
// device's _items those chained behind it. The test checks that the walk goes all the way down,
// and that a report without a bus is kept apart from one that cannot be read.
TEST(StatusParsers, TheFireWireBusIsReadFromSystemProfilersPropertyList)
{
    struct Case
    {
        const char* name;
        juce::String xml;
        // false means a readable report without a bus; std::nullopt means that the report could
        // not be understood.
        std::optional<bool> bus;
        // Names of devices only, never of the bus; left empty and not compared where no answer is
        // expected.
        juce::StringArray devices;
    };

    // In the chained case LaCie d2 comes before Digi 003: a device is listed first, then what
    // hangs behind it. A device without a name makes the whole answer unknown at either depth,
    // instead of being left out of the list without a word. Dropping the last 40 characters cuts
    // off closing tags, so the XML is no longer complete although the device is still in it.
    const Case cases[] = {
        {"a bus with the interface on it", fireWireReport(busWithDevice), true, {"Digi 003"}},
        {"a bus with nothing on it",
         fireWireReport("\t\t<key>_items</key>\n\t\t<array>\n\t\t\t<dict>\n\t\t\t\t<key>_name</key>\n"
                        "\t\t\t\t<string>sp_fw_bus</string>\n\t\t\t</dict>\n\t\t</array>\n"),
         true,
         {}},
        {"a bus with an empty device list",
         fireWireReport("<key>_items</key><array><dict><key>_items</key><array/><key>_name</key>"
                        "<string>sp_fw_bus</string></dict></array>"),
         true,
         {}},
        {"two buses",
         fireWireReport(
             "<key>_items</key><array><dict><key>_items</key><array><dict><key>_name</key><string>A</string>"
             "</dict></array></dict><dict><key>_items</key><array><dict><key>_name</key><string>B</string>"
             "</dict></array></dict></array>"),
         true,
         {"A", "B"}},
        // A device behind another one on the chain is listed in that one's own _items.
        {"a device chained behind another",
         fireWireReport("<key>_items</key><array><dict><key>_items</key><array><dict><key>_items</key><array>"
                        "<dict><key>_name</key><string>Digi 003</string><key>device_manufacturer</key>"
                        "<string>Digidesign</string></dict></array><key>_name</key><string>LaCie d2</string>"
                        "</dict></array><key>_name</key><string>FireWire Bus</string></dict></array>"),
         true,
         {"LaCie d2", "Digi 003"}},
        {"a chained entry without a name",
         fireWireReport(
             "<key>_items</key><array><dict><key>_items</key><array><dict><key>_items</key><array>"
             "<dict/></array><key>_name</key><string>LaCie d2</string></dict></array></dict></array>"),
         std::nullopt,
         {}},
        {"no bus: no items", fireWireReport(""), false, {}},
        {"no bus: empty items", fireWireReport("<key>_items</key><array/>"), false, {}},
        {"no bus: an empty report", infoPlist("<array/>"), false, {}},
        {"a note before the property list",
         "2024-05-23 system_profiler[1]: note\n" + fireWireReport(""),
         false,
         {}},
        {"another data type",
         infoPlist("<array><dict><key>_dataType</key><string>SPUSBDataType</string></dict></array>"),
         std::nullopt,
         {}},
        {"a device without a name",
         fireWireReport(
             "<key>_items</key><array><dict><key>_items</key><array><dict/></array></dict></array>"),
         std::nullopt,
         {}},
        {"items that are not a list",
         fireWireReport("<key>_items</key><string>x</string>"),
         std::nullopt,
         {}},
        {"a dictionary at the top", infoPlist("<dict/>"), std::nullopt, {}},
        {"cut short", fireWireReport(busWithDevice).dropLastCharacters(40), std::nullopt, {}},
        {"garbage", "no FireWire here", std::nullopt, {}},
        {"empty", "", std::nullopt, {}},
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto found = StatusParsers::parseFireWire(c.xml);
        // Stops the test here on a mismatch, before the values inside are compared.
        ASSERT_EQ(found.has_value(), c.bus.has_value());

        if (found.has_value())
        {
            EXPECT_EQ(found->bus, c.bus);
            // StringArray compares in order, so this also checks the order of the buses and of the
            // chain.
            EXPECT_EQ(found->devices, c.devices);
        }
    }
}

TEST(StatusParsers, AttachedImagesAreReadFromHdiutilInfo)
{
    // hdiutil info -plist: the "images" array, each image's "image-path" and the "mount-point" of any of
    // its "system-entities" (the whole disk first, without one; then its volume). The entities' shape is
    // that of answers published from real Macs (macmule/AutoImagrNBI#42, from 10.12 and 10.13).
    auto entity = [](const juce::String& device, const juce::String& mountPoint)
    {
        // An empty mountPoint leaves the key out altogether, as for a whole disk, instead of
        // writing an empty string.
        return "<dict><key>content-hint</key><string>Apple_HFS</string><key>dev-entry</key><string>" +
               device + "</string>" +
               (mountPoint.isEmpty() ? juce::String()
                                     : "<key>mount-point</key><string>" + mountPoint + "</string>") +
               "<key>potentially-mountable</key><true/><key>volume-kind</key><string>hfs</string></dict>";
    };
    // The entities go in as raw XML, so a case can join several of them or pass one that is wrong
    // on purpose.
    auto image = [](const juce::String& path, const juce::String& entities)
    {
        return "<dict><key>image-path</key><string>" + path +
               "</string><key>image-type</key><string>UDIF read-only compressed (zlib)</string>"
               "<key>system-entities</key><array>" +
               entities + "</array></dict>";
    };
    // Wraps the images in the outer dictionary; with an empty string it gives an images array with
    // nothing in it.
    auto info = [](const juce::String& images)
    { return infoPlist("<dict><key>images</key><array>" + images + "</array></dict>"); };

    using Images = std::vector<StatusParsers::AttachedImage>;

    struct Case
    {
        const char* name;
        juce::String text;
        // An empty list means that nothing is attached; std::nullopt means that the answer could
        // not be read.
        std::optional<Images> expected;
    };

    // Has the same file name as the image under bob's Downloads in the first case, so only the
    // full path tells the two apart.
    const juce::String ours = "/Users/me/Library/Caches/Vantrel/003_Family_11.1.5.dmg";
    // In the first case disk4 has no mount point and disk4s1 has one, so that image lists one
    // path, not two. Bad parts are dropped as narrowly as possible: an image without a path goes
    // alone and the next one stays, while the number 7 and "Volumes/relative", which lacks its
    // leading slash, leave their image with an empty list. A trailing space is part of the
    // folder's name; trimmed, the path would lead elsewhere.
    const Case cases[] = {
        {"two images, each with its whole disk and its volume",
         info(image("/Users/bob/Downloads/003_Family_11.1.5.dmg",
                    entity("/dev/disk4", "") + entity("/dev/disk4s1", "/Volumes/Avid 003 Family")) +
              image(ours, entity("/dev/disk5", "") + entity("/dev/disk5s1", "/Volumes/Avid 003 Family 1"))),
         Images{{"/Users/bob/Downloads/003_Family_11.1.5.dmg", {"/Volumes/Avid 003 Family"}},
                {ours, {"/Volumes/Avid 003 Family 1"}}}},
        {"a mount point that ends in a space, kept as it is",
         info(image(ours, entity("/dev/disk4s1", "/Volumes/Avid 003 Family "))),
         Images{{ours, {"/Volumes/Avid 003 Family "}}}},
        {"an image attached without mounting", info(image(ours, entity("/dev/disk4", ""))),
         Images{{ours, {}}}},
        {"nothing attached", info(""), Images{}},
        {"an empty images array", infoPlist("<dict><key>images</key><array/></dict>"), Images{}},
        {"an image without a path, passed over",
         info("<dict><key>system-entities</key><array>" + entity("/dev/disk4s1", "/Volumes/X") +
              "</array></dict>" + image(ours, entity("/dev/disk5s1", "/Volumes/Y"))),
         Images{{ours, {"/Volumes/Y"}}}},
        {"a mount point that is no path, passed over",
         info(image(ours, "<dict><key>mount-point</key><integer>7</integer></dict>" +
                              entity("/dev/disk4s1", "Volumes/relative"))),
         Images{{ours, {}}}},
        {"notes around the answer (its standard error)",
         "hdiutil: a note\n" + info(image(ours, entity("/dev/disk4s1", "/Volumes/Z"))) + "another note\n",
         Images{{ours, {"/Volumes/Z"}}}},
        {"no images key", infoPlist("<dict><key>framework</key><string>671</string></dict>"), std::nullopt},
        {"images that are no array", infoPlist("<dict><key>images</key><string>x</string></dict>"),
         std::nullopt},
        {"an array at the top", infoPlist("<array/>"), std::nullopt},
        {"hdiutil's text form", "image-path      : " + ours + "\n/dev/disk4s1\tApple_HFS\t/Volumes/X\n",
         std::nullopt},
        {"empty", "", std::nullopt},
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto found = StatusParsers::parseAttachedImages(c.text);
        ASSERT_EQ(found.has_value(), c.expected.has_value());

        // Both are empty at this point, as the line above has checked, so the case is done.
        if (!found.has_value())
            continue;

        // Fatal, because the loop uses one index for both lists and would read past the end of a
        // shorter expected one.
        ASSERT_EQ(found->size(), c.expected->size());

        for (size_t i = 0; i < found->size(); ++i)
        {
            // Compared by position: the images must come in the order of hdiutil's answer.
            EXPECT_EQ((*found)[i].imagePath, (*c.expected)[i].imagePath);
            EXPECT_EQ((*found)[i].mountPoints, (*c.expected)[i].mountPoints);
        }
    }
}
