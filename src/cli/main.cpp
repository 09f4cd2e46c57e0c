// rarure: the command-line front end. Each subcommand registers itself here;
// standard output carries JSON only, messages go to standard error.
#include <cstdio>
#include <string>

#include <CLI/CLI.hpp>
#include <wx/init.h>
#include <wx/log.h>

int main(int argc, char** argv)
{
    CLI::App app{"rarure: near set analysis of images from the command line"};
    app.set_version_flag("--version", std::string("rarure ") + RARURE_VERSION);
    app.require_subcommand(0, 1);

    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForVersion& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        std::fprintf(stderr, "rarure: %s\n", e.what());
        return 2;
    }
    if (app.get_subcommands().empty()) {
        std::fputs(app.help().c_str(), stdout);
        return 0;
    }
    return 0;
}
