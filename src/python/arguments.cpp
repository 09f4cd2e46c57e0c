/*
 * Binds the arguments of a Python call to a declared parameter list and turns them into checked
 * C++ values. A Signature holds the parameters in order and writes the docstring; Arguments
 * matches a call against it, and its getters then convert one value at a time, falling back to the
 * declared default. A parameter whose value is a null object is required and may be given by
 * position, while any other is keyword-only. Kinds and ranges are checked only when a getter asks:
 * a wrong kind raises KindError, a wrong value ParameterError. Describing and Tolerance combine
 * the getters into the core's parameter structs.
 */
#include "python/arguments.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <limits>

#include "core/probes/edge_map.h"
#include "core/probes/feature_catalogue.h"
#include "core/util/number_parsing.h"
#include "core/util/run_limits.h"
#include "python/errors.h"

namespace rarure::python {

namespace {

constexpr int kIntMax = std::numeric_limits<int>::max();
constexpr int kIntMin = std::numeric_limits<int>::min();

// Gives the bare class name without its module, which lets Flag recognise numpy's bool_ without
// importing numpy.
std::string TypeName(const py::handle& object)
{
    return py::str(py::type::handle_of(object).attr("__name__"));
}

std::string Repr(const py::handle& object)
{
    return py::repr(object);
}

std::string Lower(std::string text)
{
    // The cast to unsigned char is needed because std::tolower is undefined for negative values,
    // which bytes of non-ASCII text can be where char is signed.
    for (char& ch : text)
        ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    return text;
}

// An int of Python (or numpy), not a bool; KindError otherwise.
std::int64_t IntegerOf(const py::handle& value, const std::string& name)
{
    // bool is a subclass of int in Python and would pass the index test, so it is refused first. A
    // float such as 3.0 has no __index__ and is refused as well.
    if (PyBool_Check(value.ptr()) || !PyIndex_Check(value.ptr()))
        throw KindError(name + ": an integer is wanted, not " + TypeName(value));
    // PyNumber_Index returns a new reference, which the steal takes over; borrowing it would leak
    // one reference at each call.
    const py::int_ number = py::reinterpret_steal<py::int_>(PyNumber_Index(value.ptr()));
    int overflow = 0;
    // A number beyond 64 bits, such as 2**63, sets overflow and raises no Python error, so the
    // flag has to be tested.
    const long long result = PyLong_AsLongLongAndOverflow(number.ptr(), &overflow);
    if (overflow != 0)
        throw ParameterError(name + ": " + Repr(number) + " is out of range");
    return result;
}

// The command line's words for a number out of its range.
[[noreturn]] void OutOfRange(const std::string& name, const std::string& value, std::int64_t low, std::int64_t high)
{
    // Both limits are inclusive. A size of 0 gives "size: 0 is out of range: it must be from 1 to
    // 2147483647".
    throw ParameterError(name + ": " + value + " is out of range: it must be from " + std::to_string(low) + " to " +
                         std::to_string(high));
}

// The probe functions of `features`: bit numbers 0 to 27 or probe function names.
FeatureMask FeaturesMask(const py::object& features)
{
    // A str is iterable too and would be taken apart letter by letter, so it is refused before the
    // general test.
    if (py::isinstance<py::str>(features) || !py::isinstance<py::iterable>(features))
        throw KindError("features: a sequence of bit numbers or probe function names is wanted, not " +
                        TypeName(features));
    FeatureMask mask = 0;
    for (const py::handle item : features) {
        if (py::isinstance<py::str>(item)) {
            const std::string name = item.cast<std::string>();
            const FeatureMask bit = FeatureMaskForName(name);
            // A known name yields a mask with a bit set, so 0 can stand for an unknown name.
            if (bit == 0)
                throw ParameterError("features: no probe function is called " + Repr(item));
            mask |= bit;
            continue;
        }
        const std::int64_t bit = IntegerOf(item, "features");
        // The check must come before the shift below, since shifting by a negative or too large
        // count is undefined.
        if (bit < 0 || bit >= kProbeFunctionCount)
            OutOfRange("features", std::to_string(bit), 0, kProbeFunctionCount - 1);
        // Names and numbers may be mixed, and order and repetition have no effect: [3, 0, 3] gives
        // 8 | 1 = 9.
        mask |= FeatureMask{1} << bit;
    }
    // Reached with an empty sequence, which would otherwise select nothing to compute.
    if (mask == 0)
        throw ParameterError(std::string("features: ") + kNoProbeFunctionMessage);
    return mask;
}

Parameter Make(const char* name, const char* type, const char* help, py::object value)
{
    return Parameter{name, type, help, std::move(value)};
}

// A single-precision default as the Python float written with the same
// digits (0.4, not 0.4000000059604645), which converts back to it.
py::float_ FloatDefault(float value)
{
    return py::float_(FloatAsWritten(value));
}

} // namespace

Signature::Signature(std::string function, std::string summary, std::vector<std::vector<Parameter>> groups,
                     std::string returns)
    : function_(std::move(function)), summary_(std::move(summary)), returns_(std::move(returns))
{
    // Joins the groups into one list and keeps their order, which decides both the docstring and
    // the positions. groups was passed by value, so its elements can be moved out.
    for (auto& group : groups)
        for (auto& parameter : group)
            parameters_.push_back(std::move(parameter));
}

// Builds the text that help() shows: a signature line, the summary, the parameters and the
// returned value. Defaults are written by Python's own repr, so a str appears in quotes.
std::string Signature::Docstring() const
{
    std::string signature = function_ + "(";
    bool first = true;
    bool keywordOnly = false;
    for (const Parameter& p : parameters_) {
        if (!first)
            signature += ", ";
        first = false;
        // The star goes in once, before the first parameter with a default, as everything from
        // there on is keyword-only. For nearness the line begins "nearness(a, b, *, size=".
        if (p.value && !keywordOnly) {
            signature += "*, ";
            keywordOnly = true;
        }
        signature += p.name;
        if (p.value)
            signature += "=" + Repr(p.value);
    }
    signature += ")";
    // A first line with the signature followed by "--" is the form from which Python takes a
    // built-in function's text signature, so this layout must not be changed.
    std::string text = signature + "\n--\n\n" + summary_ + "\n\nParameters\n----------\n";
    for (const Parameter& p : parameters_) {
        text += p.name + " : " + p.type;
        if (p.value)
            text += ", default " + Repr(p.value);
        text += "\n    " + p.help + "\n";
    }
    text += "\nReturns\n-------\n" + returns_ + "\n";
    return text;
}

// The names are the keys that Describing reads, so the two must be changed together. Every entry
// has a default, which makes all of them keyword-only.
std::vector<Parameter> DescribingParameters(int defaultSize)
{
    return {
        Make("size", "int", "Subimage side in pixels, at least 1.", py::int_(defaultSize)),
        Make("features", "sequence of int or str, or None",
             "Probe functions by bit number 0 to 27 or by name (see PROBE_FUNCTIONS); None selects all 28. "
             "Values always come in bit order.",
             py::none()),
        Make("mask", "int or None", "Probe functions as a bit mask (bit n selects probe function n); excludes features.",
             py::none()),
        Make("scale", "int", "Wavelet scale of the edge map, 0 to 30.", py::int_(1)),
        Make("threshold", "int", "Edge threshold.", py::int_(100)),
    };
}

// Read back by Tolerance under the same names. Some defaults come from a default SearchParameters
// and so follow the core; epsilon, threads, autotune, algorithm and centers are written out here
// and do not.
std::vector<Parameter> SearchParameterList()
{
    const SearchParameters d;
    return {
        Make("epsilon", "float", "Largest distance between normalised descriptions of tolerant subimages, at least 0.",
             py::float_(0.01)),
        Make("threads", "int", "Search threads, 1 to 1024.", py::int_(4)),
        Make("autotune", "bool",
             "Let the automatic parameter selection choose the search method (overrides algorithm).",
             py::bool_(false)),
        Make("algorithm", "str", "Search index: 'linear', 'kdtree', 'kmeans' or 'composite' (every choice gives the "
             "same classes).", py::str("kmeans")),
        Make("checks", "int", "Checks.", py::int_(d.checks)),
        Make("cb_index", "float", "Cluster boundary index.", FloatDefault(d.cbIndex)),
        Make("trees", "int", "kd-trees (more than 1 is searched with a single one).", py::int_(d.trees)),
        Make("branching", "int", "k-means branching.", py::int_(d.branching)),
        Make("iterations", "int", "k-means iterations.", py::int_(d.iterations)),
        Make("centers", "str", "k-means centre initialisation: 'random', 'gonzales' or 'kmeans++'.",
             py::str("random")),
        Make("target_precision", "float", "Target precision.", FloatDefault(d.targetPrecision)),
        Make("build_weight", "float", "Build weight.", FloatDefault(d.buildWeight)),
        Make("memory_weight", "float", "Memory weight.", FloatDefault(d.memoryWeight)),
    };
}

// A list with a single entry, so that it can stand as a group in a Signature.
std::vector<Parameter> SeedParameter()
{
    return {Make("seed", "int or None", "Seed of the class colours, 0 to 4294967295 (None: the current time).",
                 py::none())};
}

// MaxMemory reads the first of these; the callers read the other two themselves and hand all three
// to the Calculation.
std::vector<Parameter> RunParameters()
{
    return {
        Make("max_memory", "int, str or None",
             "Memory the calculation's tables, neighbour lists and classes may use: bytes, or a size such as "
             "'512M' or '2G' (K, M, G and T are powers of 1024). None: half of what the system leaves the "
             "process (physical memory, container limit, ulimit -v). The image size limits always follow the "
             "default.",
             py::none()),
        Make("verbose", "bool", "Write the calculation's log lines to sys.stderr.", py::bool_(false)),
        Make("log", "callable or None", "Called with every log line (without its final newline) instead.",
             py::none()),
    };
}

// Follows Python's own rules for a call: positional arguments, then keywords, then a check for
// what is missing. Defaults are not copied into values_; Get looks them up when they are needed.
Arguments::Arguments(const Signature& signature, const py::args& args, const py::kwargs& kwargs)
    : signature_(signature)
{
    const auto& parameters = signature.Parameters();
    const std::string function = signature.Function() + "()";
    std::size_t positional = 0;
    // Counts the leading parameters without a default: 2 for nearness, 1 for read_image.
    while (positional < parameters.size() && !parameters[positional].value)
        ++positional;
    // Besides giving Python's usual message, this keeps the index into parameters in the next loop
    // within range.
    if (args.size() > positional)
        throw py::type_error(function + " takes " + std::to_string(positional) + " positional argument" +
                             (positional == 1 ? "" : "s") + " but " + std::to_string(args.size()) +
                             (args.size() == 1 ? " was" : " were") + " given");
    // The borrow takes a reference of its own, so the values stay alive independently of the args
    // tuple.
    for (std::size_t i = 0; i < args.size(); ++i)
        values_[parameters[i].name] = py::reinterpret_borrow<py::object>(args[i]);
    for (const auto& [key, value] : kwargs) {
        const std::string name = key.cast<std::string>();
        bool known = false;
        for (const Parameter& p : parameters)
            known = known || p.name == name;
        if (!known)
            throw py::type_error(function + " got an unexpected keyword argument '" + name + "'");
        // Positional values are already stored, so describe(x, image=y) is caught here.
        if (values_.count(name))
            throw py::type_error(function + " got multiple values for argument '" + name + "'");
        values_[name] = py::reinterpret_borrow<py::object>(value);
    }
    // Only the positional parameters can be missing, since all the others have a default.
    for (std::size_t i = 0; i < positional; ++i)
        if (!values_.count(parameters[i].name))
            throw py::type_error(function + " missing required argument '" + parameters[i].name + "'");
}

// Gives the caller's value or else the default. A required parameter is found in values_ every
// time, because the constructor refuses a call without it. The exception at the end means that the
// code asked for a name its Signature lacks, not that the user made a mistake.
py::object Arguments::Get(const std::string& name) const
{
    const auto given = values_.find(name);
    if (given != values_.end())
        return given->second;
    for (const Parameter& p : signature_.Parameters())
        if (p.name == name)
            return p.value;
    throw std::logic_error("no parameter " + name + " in " + signature_.Function());
}

std::int64_t Arguments::Integer(const std::string& name, std::int64_t low, std::int64_t high) const
{
    const std::int64_t value = IntegerOf(Get(name), name);
    if (value < low || value > high)
        OutOfRange(name, std::to_string(value), low, high);
    return value;
}

int Arguments::Int(const std::string& name, int low, int high) const
{
    // Integer has already held the value between two int limits, so the cast cannot change it.
    return static_cast<int>(Integer(name, low, high));
}

double Arguments::Real(const std::string& name) const
{
    const py::object value = Get(name);
    // bool is refused although Python can convert it. The __float__ test admits numpy scalars and
    // similar objects, and a str has none, so "0.1" is refused and not parsed.
    if (PyBool_Check(value.ptr()) || !(PyFloat_Check(value.ptr()) || PyIndex_Check(value.ptr()) ||
                                       py::hasattr(value, "__float__")))
        throw KindError(name + ": a number is wanted, not " + TypeName(value));
    return value.cast<double>();
}

double Arguments::NonNegative(const std::string& name) const
{
    // Infinity as the upper limit means that there is none; an infinite value itself is still
    // refused by RealFrom.
    return RealFrom(name, 0, std::numeric_limits<double>::infinity());
}

double Arguments::RealFrom(const std::string& name, double low, double high) const
{
    const double value = Real(name);
    // Has to come before the range test: both comparisons with NaN are false, so NaN would pass
    // that test.
    if (!std::isfinite(value))
        throw ParameterError(name + ": not a finite number of at least 0: " + Repr(Get(name)));
    // The wording depends on whether there is an upper limit: an epsilon of -1 gives "epsilon: -1
    // is out of range: it must be at least 0".
    if (value < low || value > high) {
        // The command line's words.
        const std::string range =
            std::isinf(high) ? "at least " + ShortestText(low) : "from " + ShortestText(low) + " to " + ShortestText(high);
        throw ParameterError(name + ": " + Repr(Get(name)) + " is out of range: it must be " + range);
    }
    return value;
}

// Does not use Python's notion of truth: 1, 0 and None are refused, so normalise=1 is an error.
bool Arguments::Flag(const std::string& name) const
{
    const py::object value = Get(name);
    // Python's bool and numpy's.
    if (PyBool_Check(value.ptr()) || TypeName(value) == "bool_")
        return value.cast<bool>();
    throw KindError(name + ": True or False is wanted, not " + TypeName(value));
}

int Arguments::Choice(const std::string& name, const std::vector<std::pair<std::string, int>>& choices) const
{
    const py::object value = Get(name);
    if (!py::isinstance<py::str>(value))
        throw KindError(name + ": a str is wanted, not " + TypeName(value));
    // Only the user's text is lowered, so the choices must be written in lower case. For colour,
    // 'White' becomes 'white' and gives 0.
    const std::string text = Lower(value.cast<std::string>());
    std::string names;
    for (const auto& [choice, code] : choices) {
        if (text == choice)
            return code;
        // Collects the choices passed over so far; if none matches, the list is complete for the
        // message.
        names += (names.empty() ? "" : ", ") + choice;
    }
    throw ParameterError(name + ": " + value.cast<std::string>() + " not in {" + names + "}");
}

std::vector<int> Arguments::Integers(const std::string& name, std::size_t count, const char* what) const
{
    const py::object value = Get(name);
    // A str is a sequence as well and is excluded first. The length is asked last, once the value
    // is known to be a sequence.
    if (py::isinstance<py::str>(value) || !py::isinstance<py::sequence>(value) ||
        py::len(value) != count)
        throw KindError(name + ": " + what + " is wanted, not " + Repr(value));
    std::vector<int> numbers;
    // Numbers that fit 64 bits but not an int are held at the nearest int: 3000000000 becomes
    // 2147483647. A plain cast could turn it negative, whereas this way it stays a very large
    // pixel number for the caller's range check. Numbers beyond 64 bits are refused by IntegerOf.
    for (const py::handle item : value)
        numbers.push_back(static_cast<int>(
            std::max<std::int64_t>(kIntMin, std::min<std::int64_t>(kIntMax, IntegerOf(item, name)))));
    return numbers;
}

DescribeParameters Arguments::Describing() const
{
    DescribeParameters parameters;
    parameters.subimageSize = Int("size", 1, kIntMax);
    const py::object features = Get("features");
    const py::object mask = Get("mask");
    // An explicit None counts as not given, so features=None together with a mask is accepted.
    if (!features.is_none() && !mask.is_none())
        throw ParameterError("features excludes mask");
    // Stands when neither argument is given; each branch below replaces it.
    parameters.features = kAllFeatures;
    if (!features.is_none()) {
        parameters.features = FeaturesMask(features);
    } else if (!mask.is_none()) {
        const std::int64_t bits = IntegerOf(mask, "mask");
        // The upper limit is the mask with all 28 bits set, 268435455. A mask of 9 selects the
        // probe functions 0 and 3, as features=[0, 3] does.
        if (bits < 0 || bits > static_cast<std::int64_t>(kAllFeatures))
            throw ParameterError("mask: not a mask of bits 0 to 27: " + Repr(mask));
        // 0 passes the range test above but selects nothing, so it gets its own message.
        if (bits == 0)
            throw ParameterError(std::string("mask: ") + kNoProbeFunctionMessage);
        parameters.features = static_cast<FeatureMask>(bits);
    }
    parameters.edges.scale = Int("scale", 0, kMaxEdgeScale);
    parameters.edges.threshold = Int("threshold", kIntMin, kIntMax);
    return parameters;
}

// Reads the describing arguments first and then the search arguments in turn; with several wrong
// values, the first one read is the one reported.
ToleranceParameters Arguments::Tolerance() const
{
    ToleranceParameters parameters;
    parameters.describe = Describing();
    parameters.epsilon = NonNegative("epsilon");
    parameters.searchThreads = Int("threads", 1, kMaxSearchThreads);
    parameters.autoTune = Flag("autotune");
    SearchParameters& search = parameters.search;
    search.algorithm = Choice("algorithm", SearchAlgorithmChoices());
    // The ranges the command line's search options have.
    search.checks = Int("checks", kMinChecks, kIntMax);
    // Checked as a double and only then narrowed to the core's single precision.
    search.cbIndex = static_cast<float>(NonNegative("cb_index"));
    search.trees = Int("trees", kMinTrees, kIntMax);
    search.branching = Int("branching", kMinBranching, kIntMax);
    search.iterations = Int("iterations", kMinKMeansIterations, kIntMax);
    search.centresInit = Choice("centers", CentresInitChoices());
    search.targetPrecision = static_cast<float>(RealFrom("target_precision", 0, kMaxTargetPrecision));
    search.buildWeight = static_cast<float>(NonNegative("build_weight"));
    search.memoryWeight = static_cast<float>(NonNegative("memory_weight"));
    return parameters;
}

// Returns the limit in bytes, or 0 when max_memory is None and no limit was named.
std::uint64_t Arguments::MaxMemory() const
{
    const py::object value = Get("max_memory");
    if (value.is_none())
        return 0;
    std::uint64_t bytes = 0;
    if (py::isinstance<py::str>(value)) {
        // The text form takes a unit: '512M' is 512 x 1024 x 1024 = 536870912 bytes.
        if (!ParseMemorySize(value.cast<std::string>(), bytes))
            throw ParameterError("max_memory: \"" + value.cast<std::string>() +
                                 "\" is not a memory size such as 512M or 2G");
        return bytes;
    }
    const std::int64_t number = IntegerOf(value, "max_memory");
    // 0 is refused as well as negative numbers, since returning it would look the same as no limit
    // given.
    if (number < 1)
        throw ParameterError("max_memory: \"" + Repr(value) + "\" is not a memory size such as 512M or 2G");
    return static_cast<std::uint64_t>(number);
}

// -1 stands for None and lies outside the valid seeds. These reach 4294967295, which is why the
// result has 64 bits.
std::int64_t Arguments::Seed() const
{
    if (IsNone("seed"))
        return -1;
    return Integer("seed", 0, std::numeric_limits<unsigned>::max());
}

}  // namespace rarure::python
