// rarure: the command-line front end. Each subcommand registers itself here;
// standard output carries results only, messages go to standard error.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <new>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "cli/cech_command.h"
#include "cli/describe_command.h"
#include "cli/eq_classes_command.h"
#include "cli/feature_command.h"
#include "cli/merge_command.h"
#include "cli/nearness_command.h"
#include "cli/nsi_command.h"
#include "cli/progress_line.h"
#include "cli/query_command.h"
#include "cli/tol_classes_command.h"
#include "core/util/file_output.h"
#include "core/util/run_limits.h"

using namespace rarure::cli;

int main(int argc, char** argv)
{
    using rarure::SetRequestedMemoryBudget;
    // Before any thread starts: a signal removes what is half written.
    rarure::EndOnSignalsLeavingNoPartialFiles();
    // Named, so the usage line says "rarure" and not the path it was started by.
    CLI::App app{"rarure: near set analysis of images from the command line", "rarure"};
    app.set_version_flag("--version", std::string("rarure ") + RARURE_VERSION);
    app.require_subcommand(0, 1);

    DescribeOptions describeOptions;
    CLI::App* describe = AddDescribeCommand(app, describeOptions);
    EqClassesOptions eqClassesOptions;
    CLI::App* eqClasses = AddEqClassesCommand(app, eqClassesOptions);
    FeatureOptions featureOptions;
    CLI::App* feature = AddFeatureCommand(app, featureOptions);
    TolClassesOptions tolClassesOptions;
    CLI::App* tolClasses = AddTolClassesCommand(app, tolClassesOptions);
    NearnessOptions nearnessOptions;
    CLI::App* nearness = AddNearnessCommand(app, nearnessOptions);
    CechOptions cechOptions;
    CLI::App* cech = AddCechCommand(app, cechOptions);
    NsiOptions nsiOptions;
    CLI::App* nsi = AddNsiCommand(app, nsiOptions);
    QueryOptions queryOptions;
    CLI::App* query = AddQueryCommand(app, queryOptions);
    MergeOptions mergeOptions;
    CLI::App* merge = AddMergeCommand(app, mergeOptions);
    // Every command's images, tables, lists and classes are held to one budget.
    std::uint64_t maxMemory = 0;
    for (CLI::App* command : {describe, eqClasses, feature, tolClasses, nearness, cech, nsi, query}) {
        AddMaxMemoryOption(*command, maxMemory);
        RefuseEmptyValues(*command);
    }

    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForVersion& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        std::string message = e.what();
        std::replace(message.begin(), message.end(), '\n', ' ');
        // Named by the command it belongs to, as every other message is.
        const std::vector<CLI::App*> parsed = app.get_subcommands();
        const std::string prefix = parsed.empty() ? "rarure" : "rarure " + parsed.front()->get_name();
        std::fprintf(stderr, "%s: %s\n", prefix.c_str(), message.c_str());
        return 2;
    }
    if (app.get_subcommands().empty()) {
        // A usage error like any other, with the help to show what is wanted.
        std::fputs(app.help().c_str(), stderr);
        return 2;
    }

    // Before the image limits are derived from it.
    SetRequestedMemoryBudget(maxMemory);
    const std::string command = app.get_subcommands().front()->get_name();
    // Whatever goes wrong inside a command ends it with one line, never an abort.
    try {
        // Gone before a catch below writes its line.
        const CommandProgressLine progressLine(command);
        if (describe->parsed())
            return RunDescribeCommand(describeOptions);
        if (eqClasses->parsed())
            return RunEqClassesCommand(eqClassesOptions);
        if (feature->parsed())
            return RunFeatureCommand(featureOptions);
        if (tolClasses->parsed())
            return RunTolClassesCommand(tolClassesOptions);
        if (nearness->parsed())
            return RunNearnessCommand(nearnessOptions);
        if (cech->parsed())
            return RunCechCommand(cechOptions);
        if (nsi->parsed())
            return RunNsiCommand(nsiOptions);
        if (query->parsed())
            return RunQueryCommand(queryOptions);
        if (merge->parsed())
            return RunMergeCommand(mergeOptions);
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "rarure %s: not enough memory for this calculation\n", command.c_str());
        return 1;
    } catch (const std::exception& e) {
        std::string message = e.what();
        std::replace(message.begin(), message.end(), '\n', ' ');
        std::fprintf(stderr, "rarure %s: %s\n", command.c_str(), message.c_str());
        return 1;
    } catch (...) {
        std::fprintf(stderr, "rarure %s: the calculation failed\n", command.c_str());
        return 1;
    }
    return 0;
}
