/*
 * Keeps named pasteboards in a process-wide registry, each holding a list of items that map types
 * to data. Data may be written straight away, or a type may be declared empty and filled by the
 * pasteboard's owner when it is first read. Writers put data in the first item, creating it if
 * needed, then call the change handlers; readers ask the owner if necessary and then look in the
 * first item. Clearing or declaring types starts new contents, raises the change count and
 * replaces the owner, while later additions leave the count alone.
 */
#include "platform/Pasteboard.h"

#include "platform/PropertyList.h"

#include <algorithm>
#include <glib.h>
#include <map>

namespace orvane {

// ---- items

bool PasteboardItem::hasType(const std::string& type) const
{
    return std::find(m_types.begin(), m_types.end(), type) != m_types.end();
}

// The caller's order decides, not the item's: an item holding a then b, asked for b then a,
// answers b.
std::optional<std::string> PasteboardItem::availableTypeFromArray(const std::vector<std::string>& types) const
{
    for (const auto& t : types)
        if (hasType(t))
            return t;
    return std::nullopt;
}

// Types and data are parallel lists, so both grow together. The empty slot marks a declared type
// whose data is still to come; a type already present keeps its data.
void PasteboardItem::addType(const std::string& type)
{
    if (hasType(type))
        return;
    m_types.push_back(type);
    m_data.emplace_back();
}

bool PasteboardItem::setData(const Data& data, const std::string& type)
{
    auto it = std::find(m_types.begin(), m_types.end(), type);
    if (it == m_types.end()) {
        m_types.push_back(type);
        m_data.emplace_back(data);
    } else {
        // Overwriting in place keeps the type's position in the order that types() reports.
        m_data[size_t(it - m_types.begin())] = data;
    }
    return true;
}

bool PasteboardItem::setString(const std::string& string, const std::string& type)
{
    return setData(Data(string.begin(), string.end()), type);
}

// A value that cannot be written as XML leaves the item as it was.
bool PasteboardItem::setPropertyList(const Value& plist, const std::string& type)
{
    auto xml = PropertyList::toXML(plist);
    if (!xml)
        return false;
    return setString(*xml, type);
}

std::optional<Data> PasteboardItem::dataForType(const std::string& type) const
{
    auto it = std::find(m_types.begin(), m_types.end(), type);
    if (it == m_types.end())
        return std::nullopt;
    return m_data[size_t(it - m_types.begin())];
}

// Answers nothing for a missing type, an empty slot or invalid UTF-8. Trailing NULs are cut, so
// "hi" followed by two NULs gives "hi", but a NUL in the middle fails validation because the
// length is passed explicitly.
std::optional<std::string> PasteboardItem::stringForType(const std::string& type) const
{
    auto data = dataForType(type);
    if (!data)
        return std::nullopt;
    std::string s(data->begin(), data->end());
    // Text from elsewhere may carry a terminating NUL; strings never do.
    while (!s.empty() && s.back() == '\0')
        s.pop_back();
    if (!g_utf8_validate(s.data(), gssize(s.size()), nullptr))
        return std::nullopt;
    return s;
}

std::optional<Value> PasteboardItem::propertyListForType(const std::string& type) const
{
    auto data = dataForType(type);
    if (!data)
        return std::nullopt;
    return PropertyList::parse(std::string_view(reinterpret_cast<const char*>(data->data()), data->size()));
}

// ---- pasteboards by name

namespace {

std::map<std::string, std::shared_ptr<Pasteboard>>& registry()
{
    static std::map<std::string, std::shared_ptr<Pasteboard>> pasteboards;
    return pasteboards;
}

} // namespace

std::shared_ptr<Pasteboard> Pasteboard::generalPasteboard() { return pasteboardWithName(kNameGeneral); }

// The registry shares ownership, so a pasteboard outlives its callers and the same name gives the
// same object until releaseGlobally.
std::shared_ptr<Pasteboard> Pasteboard::pasteboardWithName(const std::string& name)
{
    auto& pasteboards = registry();
    auto it = pasteboards.find(name);
    if (it != pasteboards.end())
        return it->second;
    std::shared_ptr<Pasteboard> pb(new Pasteboard(name));
    pasteboards.emplace(name, pb);
    return pb;
}

std::shared_ptr<Pasteboard> Pasteboard::pasteboardWithUniqueName()
{
    for (;;) {
        gchar* uuid = g_uuid_string_random();
        std::string name = std::string("orvane-pasteboard-") + uuid;
        g_free(uuid);
        if (!registry().count(name))
            return pasteboardWithName(name);
    }
}

void Pasteboard::releaseGlobally()
{
    auto& pasteboards = registry();
    auto it = pasteboards.find(m_name);
    // The identity check matters when this pasteboard was released before and its name has since
    // been taken by a new one, which must stay. Erasing may drop the last reference to this
    // object, so no member is touched afterwards.
    if (it != pasteboards.end() && it->second.get() == this)
        pasteboards.erase(it);
}

Pasteboard::~Pasteboard() = default;

// ---- contents

void Pasteboard::changed()
{
    // Copy first: a handler may add or remove handlers.
    auto handlers = m_handlers;
    // Since the pass runs over a copy, a handler removed by an earlier one is still called this
    // time, and an added one waits for the next change.
    for (auto& [token, handler] : handlers)
        (*handler)(*this);
}

void Pasteboard::newOwner(PasteboardOwner* owner)
{
    PasteboardOwner* previous = m_owner;
    // Set before the previous owner is told, so that it already sees its successor. An owner that
    // declares again is not told it lost the pasteboard.
    m_owner = owner;
    if (previous && previous != owner)
        previous->pasteboardChangedOwner(*this);
}

long Pasteboard::clearContents()
{
    // Contents and count change before the callbacks, so the old owner and the handlers see the
    // cleared state.
    m_items.clear();
    ++m_changeCount;
    newOwner(nullptr);
    changed();
    return m_changeCount;
}

// Leaves exactly one item, with its types in the given order and no data. The owner supplies each
// type on demand through provideIfNeeded, or a writer fills it with setData.
long Pasteboard::declareTypes(const std::vector<std::string>& types, PasteboardOwner* owner)
{
    m_items.clear();
    ++m_changeCount;
    auto item = std::make_shared<PasteboardItem>();
    for (const auto& t : types)
        item->addType(t);
    m_items.push_back(item);
    newOwner(owner);
    changed();
    return m_changeCount;
}

long Pasteboard::addTypes(const std::vector<std::string>& types, PasteboardOwner* owner)
{
    PasteboardItem& item = firstItemForWriting();
    for (const auto& t : types)
        item.addType(t);
    // A null owner here means keep the present one, unlike in declareTypes, where it removes it.
    if (owner)
        newOwner(owner);
    changed();
    return m_changeCount;
}

bool Pasteboard::writeObjects(const std::vector<std::shared_ptr<PasteboardItem>>& items)
{
    for (const auto& item : items) {
        if (!item)
            return false;
        // Copied so that later changes to the caller's item do not reach the pasteboard. Copies
        // are appended after existing items.
        auto copy = std::make_shared<PasteboardItem>(*item);
        m_items.push_back(std::move(copy));
    }
    changed();
    return true;
}

std::vector<std::string> Pasteboard::types() const
{
    return m_items.empty() ? std::vector<std::string>{} : m_items.front()->types();
}

std::optional<std::string> Pasteboard::availableTypeFromArray(const std::vector<std::string>& types) const
{
    return m_items.empty() ? std::nullopt : m_items.front()->availableTypeFromArray(types);
}

PasteboardItem& Pasteboard::firstItemForWriting()
{
    if (m_items.empty()) {
        auto item = std::make_shared<PasteboardItem>();
        m_items.push_back(item);
    }
    return *m_items.front();
}

bool Pasteboard::setData(const Data& data, const std::string& type)
{
    bool ok = firstItemForWriting().setData(data, type);
    changed();
    return ok;
}

bool Pasteboard::setString(const std::string& string, const std::string& type)
{
    bool ok = firstItemForWriting().setString(string, type);
    changed();
    return ok;
}

bool Pasteboard::setPropertyList(const Value& plist, const std::string& type)
{
    bool ok = firstItemForWriting().setPropertyList(plist, type);
    if (ok)
        changed();
    return ok;
}

// Asks the owner for a declared type that has no data yet. After declareTypes({a}, owner), the
// first read of a finds an empty slot and calls the owner, whose setData fills it; the next read
// finds the data and skips the call. If the owner supplies nothing, it is asked again on the next
// read.
void Pasteboard::provideIfNeeded(const std::string& type)
{
    if (!m_owner || m_providing || m_items.empty())
        return;
    const auto& item = *m_items.front();
    if (!item.hasType(type) || item.dataForType(type))
        return;
    m_providing = true; // an owner that reads its own pasteboard is not asked again
    m_owner->provideDataForType(*this, type);
    m_providing = false;
}

std::optional<Data> Pasteboard::dataForType(const std::string& type)
{
    provideIfNeeded(type);
    // Emptiness is tested after providing, since the owner's callback may have changed the items.
    return m_items.empty() ? std::nullopt : m_items.front()->dataForType(type);
}

std::optional<std::string> Pasteboard::stringForType(const std::string& type)
{
    provideIfNeeded(type);
    return m_items.empty() ? std::nullopt : m_items.front()->stringForType(type);
}

std::optional<Value> Pasteboard::propertyListForType(const std::string& type)
{
    provideIfNeeded(type);
    return m_items.empty() ? std::nullopt : m_items.front()->propertyListForType(type);
}

// Associated values live apart from the items, so clearContents and declareTypes leave them in
// place.
void Pasteboard::setAssociatedValue(const std::string& key, Value value) { m_associated[key] = std::move(value); }

const Value& Pasteboard::associatedValue(const std::string& key) const
{
    auto it = m_associated.find(key);
    return it == m_associated.end() ? Value::null() : it->second;
}

std::uint64_t Pasteboard::addChangeHandler(ChangeHandler handler)
{
    std::uint64_t token = m_nextToken++;
    m_handlers.emplace_back(token, std::make_shared<ChangeHandler>(std::move(handler)));
    return token;
}

// An unknown token removes nothing.
void Pasteboard::removeChangeHandler(std::uint64_t token)
{
    m_handlers.erase(std::remove_if(m_handlers.begin(), m_handlers.end(),
                                    [&](const auto& h) { return h.first == token; }),
                     m_handlers.end());
}

} // namespace orvane
