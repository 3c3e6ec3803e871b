/*
 * Translates XPC objects to and from self-describing D-Bus variants. Sending starts in
 * appendObjects, which first has checkCarriable measure depth and size, then writes each object
 * through appendVariant; containers recurse through appendVariant again. Receiving mirrors this:
 * readObjects walks the array, readVariant opens each variant and readValue picks the reader from
 * the signature found inside. The signatures given by signatureOf, the writes in appendValue and
 * the branches of readValue and readTagged describe one format, so a change to one must be made in
 * the others.
 */
#include "platform/xpc/detail/DBusCodec.hpp"

#include "platform/xpc/XPCError.hpp"
#include "platform/xpc/detail/DBusValues.hpp"
#include "platform/xpc/detail/Protocol.hpp"

#include <sdbus-c++/sdbus-c++.h>

namespace platform::xpc::detail {

namespace {

// The shared signature of the types D-Bus lacks; the tag inside tells them apart.
constexpr const char* kTaggedSignature = "(sv)";

// Gives the type to declare when a variant is opened. It must match exactly what appendValue then
// writes, because sd-bus checks the appended values against the declared contents.
std::string signatureOf(const XPCObject& object) {
    switch (object.type()) {
    case XPCObject::Type::boolean: return "b";
    case XPCObject::Type::int64: return "x";
    case XPCObject::Type::uint64: return "t";
    case XPCObject::Type::double_: return "d";
    case XPCObject::Type::string: return "s";
    case XPCObject::Type::data: return "ay";
    // Arrays are declared as arrays of variants even when their elements share a type, so mixed
    // and empty arrays need no special case.
    case XPCObject::Type::array: return "av";
    case XPCObject::Type::dictionary: return "a{sv}";
    case XPCObject::Type::null:
    case XPCObject::Type::date:
    case XPCObject::Type::uuid:
    case XPCObject::Type::endpoint: return kTaggedSignature;
    }
    return kTaggedSignature;
}

// Walks an object whose contents sit at level (the argument list's own
// variants hold theirs at level 2), adding an upper bound of its marshalled
// size to bytes; stops at the first level beyond the limit, so the walk's own
// recursion is bounded.
void measure(const XPCObject& object, std::size_t level, std::size_t& bytes) {
    // A variant's signature and padding, and a basic value with its own.
    constexpr std::size_t kOverhead = 32;
    // Called before any contents are visited, so an object that is too deep is refused before the
    // walk descends into it. Level 64 is still accepted and 65 throws.
    const auto enter = [](std::size_t contentsLevel) {
        if (contentsLevel > kMaximumContainerDepth) {
            throw XPCError(XPCError::Code::invalidArguments,
                           "The value nests deeper than the bus carries (" +
                               std::to_string(kMaximumContainerDepth) + " containers)");
        }
    };
    // Every object pays this once, whatever its type; the cases below add only what goes beyond
    // it. A five-character string therefore counts as 32 + 5 = 37 bytes.
    bytes += kOverhead;
    switch (object.type()) {
    case XPCObject::Type::boolean:
    case XPCObject::Type::int64:
    case XPCObject::Type::uint64:
    case XPCObject::Type::double_: return;
    // Text is not a container, so it adds bytes but no level.
    case XPCObject::Type::string: bytes += object.stringContents()->size(); return;
    case XPCObject::Type::data:
        enter(level + 1);
        bytes += object.dataContents()->size();
        return;
    // The struct takes one level and the variant inside it another, hence two.
    case XPCObject::Type::null:
    case XPCObject::Type::date: // (sv) holding b or d
        enter(level + 2);
        bytes += kOverhead;
        return;
    // Struct, variant and byte array make three levels; the 16 is the length of the UUID itself.
    case XPCObject::Type::uuid: // (sv) holding ay
        enter(level + 3);
        bytes += kOverhead + 16;
        return;
    case XPCObject::Type::endpoint: { // (sv) holding (so)
        enter(level + 3);
        const auto endpoint = *object.endpointValue();
        bytes += 2 * kOverhead + endpoint.busName.size() + endpoint.objectPath.size();
        return;
    }
    // Each nested array costs two levels. Starting from level 2, the first has its contents at
    // level 4 and the 31st at level 64, so a 32nd is refused.
    case XPCObject::Type::array:
        enter(level + 2); // av: variants, then their contents
        for (const auto& element : *object.arrayElements()) measure(element, level + 2, bytes);
        return;
    // Each nested dictionary costs three levels: from level 2, the 20th has its contents at level
    // 62 and the 21st would need 65, which throws.
    case XPCObject::Type::dictionary:
        enter(level + 3); // a{sv}: entries, the variants in them, then their contents
        for (const auto& [key, value] : *object.dictionaryEntries()) {
            bytes += kOverhead + key.size();
            measure(value, level + 3, bytes);
        }
        return;
    }
}

// Writes the struct of tag and variant around a value. The callback runs while the variant is open
// and must append exactly one value of the given signature; the containers are then closed in the
// reverse order of opening. Within this function appendValue names the callback, not the function
// below.
void appendTagged(sdbus::Message& message, const char* tag, const char* signature,
                  const std::function<void()>& appendValue) {
    message.openStruct("sv");
    message << tag;
    message.openVariant(signature);
    appendValue();
    message.closeVariant();
    message.closeStruct();
}

// Writes the bare contents; the caller has already opened a variant of the type signatureOf gives.
// Each dereference relies on the case label having established the object's type.
void appendValue(sdbus::Message& message, const XPCObject& object) {
    switch (object.type()) {
    case XPCObject::Type::boolean: message << *object.boolValue(); return;
    case XPCObject::Type::int64: message << *object.int64Value(); return;
    case XPCObject::Type::uint64: message << *object.uint64Value(); return;
    case XPCObject::Type::double_: message << *object.doubleValue(); return;
    case XPCObject::Type::string: message << *object.stringContents(); return;
    case XPCObject::Type::data: {
        const auto& bytes = *object.dataContents();
        appendBytes(message, bytes.data(), bytes.size());
        return;
    }
    case XPCObject::Type::array:
        message.openContainer("v");
        for (const auto& element : *object.arrayElements()) appendVariant(message, element);
        message.closeContainer();
        return;
    case XPCObject::Type::dictionary:
        message.openContainer("{sv}");
        for (const auto& [key, value] : *object.dictionaryEntries()) {
            message.openDictEntry("sv");
            message << key;
            appendVariant(message, value);
            message.closeDictEntry();
        }
        message.closeContainer();
        return;
    // A variant cannot be empty, so null carries a placeholder boolean that the reader consumes
    // and ignores.
    case XPCObject::Type::null: appendTagged(message, "null", "b", [&] { message << false; }); return;
    case XPCObject::Type::date:
        appendTagged(message, "date", "d", [&] { message << object.dateValue()->secondsSinceReferenceDate; });
        return;
    case XPCObject::Type::uuid:
        appendTagged(message, "uuid", "ay", [&] {
            const auto bytes = object.uuidValue()->bytes();
            appendBytes(message, bytes.data(), bytes.size());
        });
        return;
    case XPCObject::Type::endpoint: {
        const auto endpoint = *object.endpointValue();
        // Checked before the name and path are handed to the bus library, so the error names the
        // endpoint that was refused.
        if (!isValidConnectionName(endpoint.busName) || !isValidObjectPath(endpoint.objectPath)) {
            throw XPCError(XPCError::Code::invalidArguments, "Malformed endpoint " + endpoint.description());
        }
        appendTagged(message, "endpoint", "(so)", [&] {
            message.openStruct("so");
            message << endpoint.busName << sdbus::ObjectPath(endpoint.objectPath);
            message.closeStruct();
        });
        return;
    }
    }
}


// Declared ahead because the two readers call each other: readValue needs it for dictionary
// values, and its own body calls readValue.
XPCObject readVariant(sdbus::Message& message);

// Reads what appendTagged wrote. Tag and inner type must both match, so a "date" holding text is
// malformed just as an unknown tag is.
XPCObject readTagged(sdbus::Message& message) {
    message.enterStruct("sv");
    const auto tag = readBasic<std::string>(message);
    const auto [type, contents] = peek(message);
    if (type != "v") malformed("a tagged value without a variant");
    message.enterVariant(contents);
    XPCObject object;
    if (tag == "null" && contents == "b") {
        // The placeholder must be consumed before the variant can be left; object stays as
        // default-constructed.
        readBasic<bool>(message);
    } else if (tag == "date" && contents == "d") {
        object = XPCObject::date(WexBase::Date{readBasic<double>(message)});
    } else if (tag == "uuid" && contents == "ay") {
        const auto bytes = readBytes(message);
        // The copy below writes as many bytes as arrived into a fixed-size buffer, so the length
        // has to be settled first.
        if (bytes.size() != 16) malformed("a UUID of " + std::to_string(bytes.size()) + " bytes");
        WexBase::UUID::Bytes uuid;
        std::copy(bytes.begin(), bytes.end(), uuid.begin());
        object = XPCObject::uuid(WexBase::UUID(uuid));
    } else if (tag == "endpoint" && contents == "(so)") {
        message.enterStruct("so");
        XPCEndpoint endpoint;
        endpoint.busName = readBasic<std::string>(message);
        endpoint.objectPath = readBasic<sdbus::ObjectPath>(message);
        message.exitStruct();
        object = XPCObject::endpoint(std::move(endpoint));
    } else {
        malformed("an unknown tagged value \"" + tag + "\" of type " + contents);
    }
    message.exitVariant();
    message.exitStruct();
    return object;
}

// Reads one value whose type the caller took from the enclosing variant. Only the exact signatures
// that signatureOf produces are accepted: an "as" array, for instance, is malformed here although
// it is valid D-Bus.
XPCObject readValue(sdbus::Message& message, const std::string& signature) {
    if (signature == "b") return XPCObject::boolean(readBasic<bool>(message));
    if (signature == "x") return XPCObject::int64(readBasic<std::int64_t>(message));
    if (signature == "t") return XPCObject::uint64(readBasic<std::uint64_t>(message));
    if (signature == "d") return XPCObject::double_(readBasic<double>(message));
    if (signature == "s") return XPCObject::string(readBasic<std::string>(message));
    if (signature == "ay") return XPCObject::data(readBytes(message));
    if (signature == "av") return XPCObject::array(readObjects(message));
    if (signature == "a{sv}") {
        XPCObject::Dictionary entries;
        message.enterContainer("{sv}");
        while (!peek(message).first.empty()) {
            message.enterDictEntry("sv");
            auto key = readBasic<std::string>(message);
            // When a key occurs twice, the later value wins. The key is read in its own statement
            // because it comes first on the wire.
            entries.insert_or_assign(std::move(key), readVariant(message));
            message.exitDictEntry();
        }
        message.exitContainer();
        return XPCObject::dictionary(std::move(entries));
    }
    if (signature == kTaggedSignature) return readTagged(message);
    malformed("a value of D-Bus type " + signature);
}

// The variant's contents signature serves twice: to enter the variant and to choose the reader.
// The variant must be exited before the next sibling can be read.
XPCObject readVariant(sdbus::Message& message) {
    const auto [type, contents] = peek(message);
    if (type != "v") malformed("a value that is not a variant");
    message.enterVariant(contents);
    auto object = readValue(message, contents);
    message.exitVariant();
    return object;
}

} // namespace

void appendVariant(sdbus::Message& message, const XPCObject& object) {
    message.openVariant(signatureOf(object));
    appendValue(message, object);
    message.closeVariant();
}

void checkCarriable(const XPCObject::Array& objects) {
    // Room for the header: names, path, signature.
    constexpr std::size_t kHeaderAllowance = 64 * 1024;
    // Starts from the header's share, so even an empty argument list counts as 64 KiB.
    std::size_t bytes = kHeaderAllowance;
    for (const auto& object : objects) {
        measure(object, 2, bytes);
        // The total runs across all objects and is tested after each one, so many moderate objects
        // are refused just like one large one.
        if (bytes > kMaximumMessageBytes) {
            throw XPCError(XPCError::Code::invalidArguments,
                           "The message would be larger than the bus carries (" +
                               std::to_string(kMaximumMessageBytes / (1024 * 1024)) + " MiB)");
        }
    }
}

void appendObjects(sdbus::Message& message, const XPCObject::Array& objects) {
    // Runs before anything is appended, so a refusal for depth or size leaves the message
    // untouched. A failure later on leaves containers open, and such a message must not be sent.
    checkCarriable(objects);
    try {
        message.openContainer("v");
        for (const auto& object : objects) appendVariant(message, object);
        message.closeContainer();
    } catch (const sdbus::Error& error) {
        // sd-bus refuses what D-Bus cannot carry, text that is not UTF-8 above all.
        throw XPCError(XPCError::Code::invalidArguments, "The message cannot be built: " + error.getMessage());
    }
}

// Serves both the whole argument list and, through readValue, every nested array, as the two have
// the same wire form.
XPCObject::Array readObjects(sdbus::Message& message) {
    try {
        const auto [type, contents] = peek(message);
        if (type != "a" || contents != "v") malformed("an argument list of type " + type + contents);
        XPCObject::Array objects;
        message.enterContainer("v");
        while (!peek(message).first.empty()) objects.push_back(readVariant(message));
        message.exitContainer();
        return objects;
    } catch (const sdbus::Error& error) {
        malformed(error.getMessage());
    }
}

} // namespace platform::xpc::detail
