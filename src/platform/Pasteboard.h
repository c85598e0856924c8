#pragma once
// The pasteboard model: named pasteboards (the general one for copy and paste,
// uniquely named ones for drags), each holding an ordered list of items, each
// item holding data under any number of types. Strings are stored as their
// UTF-8 bytes and property lists as XML, so every value is data underneath and
// can be read in any of the three forms. A type can be declared before its
// data is there; the pasteboard's owner is then asked for it on first read.
//
// The model knows nothing of the desktop: platform/ui/PasteboardBridge moves
// the general pasteboard to and from the system clipboard and drag and drop.
// Main thread only.

#include "platform/Value.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orvane {

class Pasteboard;

// Type names of the standard kinds of data.
constexpr const char* kPasteboardTypeString = "public.utf8-plain-text";
constexpr const char* kPasteboardTypeURL = "public.url";
constexpr const char* kPasteboardTypeFileURL = "public.file-url";

// Whoever declared types without data provides it on demand.
class PasteboardOwner {
public:
    virtual ~PasteboardOwner() = default;
    // Called when data of a declared type is read and none has been set; the
    // owner answers by setting it on the pasteboard (or not).
    virtual void provideDataForType(Pasteboard& pasteboard, const std::string& type) = 0;
    // Called when the pasteboard's contents are replaced by someone else.
    virtual void pasteboardChangedOwner(Pasteboard&) {}
};

class PasteboardItem {
public:
    PasteboardItem() = default;

    // Types in the order they were added (declared types without data included).
    const std::vector<std::string>& types() const { return m_types; }
    bool hasType(const std::string& type) const;
    std::optional<std::string> availableTypeFromArray(const std::vector<std::string>& types) const;
    // Declares a type without data (no effect when it is there already).
    void addType(const std::string& type);

    bool setData(const Data& data, const std::string& type);
    bool setString(const std::string& string, const std::string& type);
    bool setPropertyList(const Value& plist, const std::string& type); // false when it cannot be serialised

    // Nothing when the type is absent or declared without data.
    std::optional<Data> dataForType(const std::string& type) const;
    std::optional<std::string> stringForType(const std::string& type) const;
    std::optional<Value> propertyListForType(const std::string& type) const;

private:
    friend class Pasteboard;
    std::vector<std::string> m_types;
    std::vector<std::optional<Data>> m_data; // parallel to m_types
};

class Pasteboard : public std::enable_shared_from_this<Pasteboard> {
public:
    static constexpr const char* kNameGeneral = "general";
    static constexpr const char* kNameDrag = "drag";

    static std::shared_ptr<Pasteboard> generalPasteboard();
    // The pasteboard of that name, made on first use.
    static std::shared_ptr<Pasteboard> pasteboardWithName(const std::string& name);
    static std::shared_ptr<Pasteboard> pasteboardWithUniqueName();
    // Forgets the pasteboard by name; holders keep a working object.
    void releaseGlobally();

    ~Pasteboard();
    Pasteboard(const Pasteboard&) = delete;
    Pasteboard& operator=(const Pasteboard&) = delete;

    const std::string& name() const { return m_name; }
    long changeCount() const { return m_changeCount; }

    // Clears the contents and declares the types on a new first item, without
    // data, with the owner (may be null). Answers the new change count.
    long declareTypes(const std::vector<std::string>& types, PasteboardOwner* owner);
    // Declares more types on the first item; the owner answers for them too.
    long addTypes(const std::vector<std::string>& types, PasteboardOwner* owner);
    // Removes every item. Answers the new change count.
    long clearContents();
    // Appends the items (copies of them) after the current ones.
    bool writeObjects(const std::vector<std::shared_ptr<PasteboardItem>>& items);

    // The items and the types of the first item.
    const std::vector<std::shared_ptr<PasteboardItem>>& pasteboardItems() const { return m_items; }
    std::vector<std::string> types() const;
    std::optional<std::string> availableTypeFromArray(const std::vector<std::string>& types) const;

    // Data of the first item (made when there is none; the type is declared when it is not).
    bool setData(const Data& data, const std::string& type);
    bool setString(const std::string& string, const std::string& type);
    bool setPropertyList(const Value& plist, const std::string& type);
    std::optional<Data> dataForType(const std::string& type);
    std::optional<std::string> stringForType(const std::string& type);
    std::optional<Value> propertyListForType(const std::string& type);

    // Values that callers keep with this pasteboard object (replaced by key).
    void setAssociatedValue(const std::string& key, Value value);
    const Value& associatedValue(const std::string& key) const;

    // Called after every change of contents (synchronously, on the changing
    // call). Answers a token for removeChangeHandler.
    using ChangeHandler = std::function<void(Pasteboard&)>;
    std::uint64_t addChangeHandler(ChangeHandler handler);
    void removeChangeHandler(std::uint64_t token);

private:
    explicit Pasteboard(std::string name) : m_name(std::move(name)) {}
    PasteboardItem& firstItemForWriting();
    void provideIfNeeded(const std::string& type);
    void changed();
    void newOwner(PasteboardOwner* owner);

    std::string m_name;
    long m_changeCount = 0;
    std::vector<std::shared_ptr<PasteboardItem>> m_items;
    PasteboardOwner* m_owner = nullptr;
    bool m_providing = false;
    Dictionary m_associated;
    std::vector<std::pair<std::uint64_t, std::shared_ptr<ChangeHandler>>> m_handlers;
    std::uint64_t m_nextToken = 1;
};

} // namespace orvane
