#pragma once
// The built-in preference panes: each is a table of rows (a check box, a text
// field, a number field or a pop-up choice) bound to one preference key. A row
// writes its key as soon as the user changes it (a text field: when its edit
// ends; Escape abandons the edit), and follows changes of the key made
// elsewhere while the pane is loaded.

#include "app/PreferencePane.h"

#include <gtk/gtk.h>

#include <string>
#include <vector>

namespace orvane::panes {

struct Option {
    std::string value; // a number for integer keys
    const char* label;
};

struct Row {
    enum class Kind { Heading, Check, InvertedCheck, Text, Number, IntChoice, StringChoice, Note, Application };
    Kind kind;
    const char* label;
    const char* key = nullptr;
    std::vector<Option> options = {};
    int minimum = 0, maximum = 0;
    ApplicationList applications = ApplicationList::Browsers;
};

inline Row heading(const char* text) { return {Row::Kind::Heading, text}; }
inline Row note(const char* text) { return {Row::Kind::Note, text}; }
inline Row check(const char* label, const char* key) { return {Row::Kind::Check, label, key}; }
inline Row checkOff(const char* label, const char* key) { return {Row::Kind::InvertedCheck, label, key}; }
inline Row text(const char* label, const char* key) { return {Row::Kind::Text, label, key}; }
inline Row number(const char* label, const char* key, int minimum, int maximum)
{
    return {Row::Kind::Number, label, key, {}, minimum, maximum};
}
inline Row intChoice(const char* label, const char* key, std::vector<Option> options)
{
    return {Row::Kind::IntChoice, label, key, std::move(options)};
}
inline Row stringChoice(const char* label, const char* key, std::vector<Option> options)
{
    return {Row::Kind::StringChoice, label, key, std::move(options)};
}

// The desktop's default application of a list, chosen from the host's pop-up
// (the row is left out where the host makes none).
inline Row application(const char* label, ApplicationList list)
{
    return {Row::Kind::Application, label, nullptr, {}, 0, 0, list};
}

// Makes the pane object of a table (the module's entry point calls it).
PreferencePane* makeTablePane(int interfaceVersion, PreferencePaneHost* host, const char* widgetName,
                              std::vector<Row> rows);

} // namespace orvane::panes

// Defines a module's entry point for a table of rows.
#define ORVANE_TABLE_PANE(widgetName, ...)                                                                        \
    extern "C" G_MODULE_EXPORT orvane::PreferencePane* orvane_preference_pane_new(int version,                   \
                                                                                  orvane::PreferencePaneHost* host) \
    {                                                                                                            \
        using namespace orvane::panes;                                                                           \
        return makeTablePane(version, host, widgetName, __VA_ARGS__);                                            \
    }
