// profile save FILE | apply FILE | diff FILE: every setting of the engine and
// the library kept in a JSON file, and a file's settings given to an engine
// with each written value read back.
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>

#include "Commands.h"
#include "Engine.h"
#include "EngineProfile.h"
#include "ExitCodes.h"
#include "Session.h"
#include "ovscanner_version.h"

namespace ovscan {
namespace {

using Clock = std::chrono::steady_clock;

// The bar's width in characters.
const int kBarWidth = 30;

// A line on a terminal's standard error that shows how far a save or an
// apply is, and the time left; nothing at all when standard error is not a
// terminal, so that logs and pipes get the result alone.
class ProgressBar {
public:
    ProgressBar() : m_shown(isatty(STDERR_FILENO) == 1), m_start(Clock::now()) {}
    ~ProgressBar() { Clear(); }

    ovprofile::Progress Callback()
    {
        if (!m_shown)
            return ovprofile::Progress();
        return [this](int done, int total) { Draw(done, total); };
    }

    // Takes the bar off the line, before anything else is printed there.
    void Clear()
    {
        if (m_drawn)
            std::fprintf(stderr, "\r%*s\r", m_width, "");
        m_drawn = false;
    }

private:
    void Draw(int done, int total)
    {
        const double elapsed = std::chrono::duration<double>(Clock::now() - m_start).count();
        const int filled = total > 0 ? kBarWidth * done / total : kBarWidth;
        std::string bar(filled, '#');
        bar.resize(kBarWidth, '.');
        std::string left = "";
        if (done > 0 && done < total)
            left = ", about " + std::to_string(static_cast<int>(elapsed / done * (total - done) + 0.5)) + " s left";
        char line[160];
        const int width = std::snprintf(line, sizeof line, "\r[%s] %d/%d settings%s", bar.c_str(), done, total,
                                        left.c_str());
        // Pad over what a longer line before left behind.
        std::fprintf(stderr, "%s%*s", line, m_width > width ? m_width - width : 0, "");
        std::fflush(stderr);
        m_width = width > m_width ? width : m_width;
        m_drawn = true;
    }

    const bool m_shown;             // standard error is a terminal
    const Clock::time_point m_start;  // when the save or apply began, for the time left
    int m_width = 0;                // the longest line drawn, to clear it
    bool m_drawn = false;           // a bar is on the line now
};

bool ReadFile(const std::string& path, std::string* text)
{
    if (path == "-") {
        std::ostringstream all;
        all << std::cin.rdbuf();
        *text = all.str();
        return true;
    }
    std::ifstream file(path, std::ios::binary);
    if (!file.is_open())
        return Complain("cannot read " + path + ": " + std::strerror(errno));
    text->assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    return !file.bad() || Complain("cannot read " + path + ": " + std::strerror(errno));
}

// Writes a new file beside the old one and renames it over, so that a save
// that fails leaves the old profile whole.
bool WriteFile(const std::string& path, const std::string& text)
{
    if (path == "-")
        return std::fwrite(text.data(), 1, text.size(), stdout) == text.size() && std::fflush(stdout) == 0;
    const std::string temporary = path + ".part";
    {
        std::ofstream file(temporary, std::ios::binary | std::ios::trunc);
        if (!file.is_open())
            return Complain("cannot write " + path + ": " + std::strerror(errno));
        file << text;
        file.flush();
        if (!file.good()) {
            std::remove(temporary.c_str());
            return Complain("cannot write " + path + ": " + std::strerror(errno));
        }
    }
    if (std::rename(temporary.c_str(), path.c_str()) != 0) {
        const int error = errno;
        std::remove(temporary.c_str());
        return Complain("cannot write " + path + ": " + std::strerror(error));
    }
    return true;
}

// The profile of apply and diff, read and checked before the port is touched.
ovprofile::Profile g_wanted;

bool LoadProfile(const std::string& path, ovprofile::Profile* profile)
{
    std::string text;
    if (!ReadFile(path, &text))
        return false;
    std::vector<std::string> errors;
    if (ovprofile::ParseProfile(text, profile, &errors))
        return true;
    for (const std::string& error : errors)
        Complain(path + ": " + error);
    return false;
}

int Save(const std::string& path)
{
    ovprofile::Profile profile;
    profile.savedBy = std::string("ovscan ") + OVSCANNER_VERSION;
    std::string error;
    bool saved = false;
    {
        ProgressBar bar;
        saved = ovprofile::Save(&profile, bar.Callback(), &error, StopRequested);
    }
    if (StopRequested())
        return kExitInterrupted;
    if (!saved) {
        Complain(error);
        return NoAnswer();
    }
    if (!WriteFile(path, ovprofile::ToJson(profile).dump(2) + "\n"))
        return kExitProfile;
    for (const ovprofile::ProfileValue& missing : profile.notSaved)
        Complain("not saved: " + missing.name + ": " + missing.value.get<std::string>());
    std::fprintf(stderr, "ovscan: saved %zu engine and %zu library settings of \"%s\"%s%s\n", profile.engine.size(),
                 profile.library.size(), profile.engineVersion.c_str(), path == "-" ? "" : " to ",
                 path == "-" ? "" : path.c_str());
    return kExitOk;
}

int ApplyOrDiff(const Options& options)
{
    const ovprofile::Profile& profile = g_wanted;
    const bool diff = options.args[0] == "diff";
    ovprofile::Report report;
    {
        ProgressBar bar;
        if (diff) {
            report = ovprofile::Diff(profile, bar.Callback());
        } else {
            ovprofile::ApplyOptions apply;
            apply.dryRun = options.dryRun;
            apply.force = options.force;
            apply.stop = StopRequested;
            report = ovprofile::Apply(profile, apply, bar.Callback());
        }
    }
    if (StopRequested())
        return kExitInterrupted;
    std::fputs(ovprofile::FormatReport(report).c_str(), stdout);
    std::fflush(stdout);
    if (report.stopped && report.engineVersion.empty())
        return NoAnswer();  // not even the version text came
    if (report.stopped && report.entries.empty() && !report.warnings.empty()) {
        Complain("the profile is for another engine version; --force applies it anyway");
        return kExitVersion;
    }
    if (report.stopped && report.Count(ovprofile::Outcome::NoAnswer) != 0)
        return NoAnswer();
    if (!report.Ok())
        return kExitFailure;
    if ((diff || report.dryRun) && report.Count(ovprofile::Outcome::WouldSet) != 0)
        return kExitDiffers;
    return kExitOk;
}

}  // namespace

int CheckProfileFile(const Options& options)
{
    const std::string& path = options.args[1];
    if (options.args[0] != "save")
        return LoadProfile(path, &g_wanted) ? kExitOk : kExitProfile;
    // Found out now rather than after the seconds that reading the engine takes.
    if (path != "-" && !WriteFile(path + ".check", ""))
        return kExitProfile;
    if (path != "-")
        std::remove((path + ".check").c_str());
    return kExitOk;
}

int RunProfile(const Options& options)
{
    const std::string& action = options.args[0];
    const std::string& path = options.args[1];
    if (action == "save")
        return Save(path);
    return ApplyOrDiff(options);
}

}  // namespace ovscan
