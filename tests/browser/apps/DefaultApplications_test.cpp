// The desktop entry Orvane writes for itself when the desktop knows none: GIO
// reads it and starts the program it names with the address it opens, wherever
// the program lies (spaces, quotes, dollar signs, backslashes and back-quotes in
// its path).
#include "browser/apps/DefaultApplications.h"
#include "platform/FileUtil.h"
#include "platform/RunLoop.h"
#include "support/TestEnvironment.h"

#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace orvane;
using namespace orvane::test;

TEST(DefaultApplications, TheOwnDesktopEntryStartsTheProgramWhereverItLies)
{
    for (const std::string folder : {"plain", "with space", "quote\"dollar$x", "back\\slash`tick`"}) {
        SCOPED_TRACE(folder);
        const std::string received = makeTempDir("received") + "/arguments";
        const std::string program = writeFile(makeTempDir("programs") + "/" + folder + "/orvane",
                                              "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + received + "'\n");
        chmod(program.c_str(), 0755);
        const std::string entry = DefaultApplications::desktopEntryForProgram(program);
        // The shipped entry, with its Exec line in place of the shipped one.
        EXPECT_NE(entry.find("\nMimeType=x-scheme-handler/http;x-scheme-handler/https;text/html;\n"), std::string::npos)
            << entry;
        EXPECT_EQ(entry.find("Exec=orvane"), std::string::npos) << entry;

        // The program's file appearing wakes the wait below.
        GFile* watched = g_file_new_for_path(received.c_str());
        GFileMonitor* monitor = g_file_monitor_file(watched, G_FILE_MONITOR_NONE, nullptr, nullptr);
        g_signal_connect(monitor, "changed", G_CALLBACK(+[](GFileMonitor*, GFile*, GFile*, GFileMonitorEvent) {}), nullptr);

        const std::string file = writeFile(makeTempDir("applications") + "/org.orvane.Orvane.desktop", entry);
        GDesktopAppInfo* info = g_desktop_app_info_new_from_filename(file.c_str());
        ASSERT_TRUE(info) << "GIO did not find the program the entry names:\n" << entry;
        GList* uris = g_list_append(nullptr, const_cast<char*>("https://example.org/a page?b=1"));
        GError* error = nullptr;
        EXPECT_TRUE(g_app_info_launch_uris(G_APP_INFO(info), uris, nullptr, &error)) << (error ? error->message : "");
        g_clear_error(&error);
        g_list_free(uris);
        g_object_unref(info);
        EXPECT_TRUE(RunLoop::runUntil([&] { return readFile(received) == "https://example.org/a page?b=1\n"; }, 10))
            << readFile(received);
        g_object_unref(monitor);
        g_object_unref(watched);
    }
}
