// The compiled part of the Python module: the engine's work with the GIL released, stops and
// progress through the observer, failures as the exceptions the package defines. The package
// (pelverin/__init__.py) turns what these functions return into its result objects.
#include "level_analysis.h"
#include "region_scanner.h"
#include "sample_layout.h"
#include "wave_reader.h"

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <fstream>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace py = pybind11;

namespace {

// A failure with the class of exception it becomes: the package's Error and its subclasses.
struct Failure {
    enum class Kind { Error, Missing, Unsupported, Damaged, Refused };
    Kind kind;
    std::string message;
};

// The exception classes, handed over by the package when it is imported.
py::object& ErrorClass(Failure::Kind kind) {
    // Never destroyed: the interpreter may be gone by the time static objects are.
    static py::object* classes = new py::object[5];
    return classes[static_cast<int>(kind)];
}

// A duration as given: an int counts frames, a float seconds, which the input's sample rate
// turns into frames, rounded to the nearest and clamped to 32 bits.
struct Length {
    bool seconds = false;
    double amount = 0.0;
    int32_t frames = 0;

    int32_t ToFrames(uint32_t sampleRate) const {
        if (!seconds) {
            return frames;
        }
        const double exact = amount * static_cast<double>(sampleRate);
        if (!(exact > -2147483648.0)) {
            return std::numeric_limits<int32_t>::min();
        }
        if (!(exact < 2147483647.0)) {
            return std::numeric_limits<int32_t>::max();
        }
        return static_cast<int32_t>(std::lround(exact));
    }
};

std::optional<Length> LengthOf(const py::dict& options, const char* key) {
    if (!options.contains(key) || options[key].is_none()) {
        return std::nullopt;
    }
    py::handle value = options[key];
    Length length;
    if (py::isinstance<py::int_>(value)) {
        length.frames = value.cast<int32_t>();
    } else {
        length.seconds = true;
        length.amount = value.cast<double>();
    }
    return length;
}

std::optional<float> DecibelsOf(const py::dict& options, const char* key) {
    if (!options.contains(key) || options[key].is_none()) {
        return std::nullopt;
    }
    return options[key].cast<float>();
}

// What the caller asked for, read while the GIL is held.
struct Request {
    std::optional<float> startDb, endDb;
    std::optional<Length> startLength, endLength, minSound;
    bool automatic = true;

    explicit Request(const py::dict& options) {
        startDb = DecibelsOf(options, "start_db");
        endDb = DecibelsOf(options, "end_db");
        startLength = LengthOf(options, "start_length");
        endLength = LengthOf(options, "end_length");
        minSound = LengthOf(options, "min_sound");
        automatic = !options.contains("auto") || options["auto"].cast<bool>();
    }

    // The values fixed for an input of `rate`; without automatic choice the rest are the
    // defaults.
    FixedParameters Fixed(uint32_t rate) const {
        FixedParameters fixed;
        const SplitParameters defaults;
        fixed.startDb = startDb ? startDb : (automatic ? std::nullopt : std::optional<float>(defaults.startDb));
        fixed.endDb = endDb ? endDb : (automatic ? std::nullopt : std::optional<float>(defaults.endDb));
        const auto frames = [&](const std::optional<Length>& length, int32_t fallback) -> std::optional<int32_t> {
            if (length) {
                return length->ToFrames(rate);
            }
            return automatic ? std::nullopt : std::optional<int32_t>(fallback);
        };
        fixed.startLength = frames(startLength, defaults.startLength);
        fixed.endLength = frames(endLength, defaults.endLength);
        fixed.minSound = frames(minSound, defaults.minSound);
        return fixed;
    }
};

// Stops and progress while the GIL is released: at most every 50 ms the GIL is taken back for a
// moment, Python's signal handlers are run (a KeyboardInterrupt stops the work and is raised when
// it returns) and the progress callback is called. An exception raised by either stops the work.
class PythonWatch : public ScanObserver {
public:
    explicit PythonWatch(py::object progress) : progress_(std::move(progress)) {}

    void Stage(const char* stage, int64_t total) {
        stage_ = stage;
        total_ = total;
        done_ = 0;
    }
    void Done(int64_t done) { done_ = done; }

    bool StopRequested() override {
        if (stopped_) {
            return true;
        }
        const auto now = std::chrono::steady_clock::now();
        if (now - last_ < std::chrono::milliseconds(50)) {
            return false;
        }
        last_ = now;
        py::gil_scoped_acquire gil;
        if (PyErr_CheckSignals() != 0) {
            stopped_ = true;
            return true;
        }
        if (!progress_.is_none()) {
            PyObject* result = PyObject_CallFunction(progress_.ptr(), "sLL", stage_, static_cast<long long>(done_),
                                                     static_cast<long long>(total_));
            if (result == nullptr) {
                stopped_ = true;
                return true;
            }
            Py_DECREF(result);
        }
        return false;
    }
    void OnTick(int64_t frame) override { done_ = frame; }

    // Raises the exception that stopped the work; call with the GIL held.
    void RaiseIfStopped() const {
        if (stopped_) {
            throw py::error_already_set();
        }
    }
    bool Stopped() const { return stopped_; }

private:
    py::object progress_;
    const char* stage_ = "reading";
    int64_t total_ = 0;
    int64_t done_ = 0;
    bool stopped_ = false;
    std::chrono::steady_clock::time_point last_{};
};

// Frames in memory, as the engine reads them.
struct Frames {
    const uint8_t* bytes = nullptr;
    int64_t count = 0;
    SampleLayout layout;
    uint32_t sampleRate = 0;
};

constexpr int64_t kBlockBytes = 1 << 20;

// Feeds `frames` to `sink` in blocks, asking the watch between them.
template <typename Sink> void FeedBlocks(const Frames& frames, PythonWatch& watch, Sink sink) {
    const int64_t block = std::max<int64_t>(kBlockBytes / std::max<int64_t>(frames.layout.frameBytes, 1), 1);
    for (int64_t at = 0; at < frames.count && !watch.StopRequested(); at += block) {
        const int64_t count = std::min(block, frames.count - at);
        sink(frames.bytes + at * frames.layout.frameBytes, count);
        watch.Done(at + count);
    }
}

struct Found {
    LevelReport levels;
    bool measured = false;
    std::vector<FrameRange> regions;
};

Found FindInFrames(const Frames& frames, const FixedParameters& fixed, bool measureAlways, PythonWatch& watch) {
    Found found;
    LevelAnalyzer analyzer(frames.layout, frames.sampleRate, frames.count);
    if (measureAlways || !fixed.startDb || !fixed.endDb) {
        watch.Stage("reading", frames.count);
        FeedBlocks(frames, watch, [&](const uint8_t* bytes, int64_t count) { analyzer.Add(bytes, count); });
        found.measured = true;
    }
    found.levels = analyzer.Report(fixed);
    if (watch.Stopped()) {
        return found;
    }
    watch.Stage("scanning", frames.count);
    RegionScanner scanner(found.levels.suggested, frames.layout, &watch);
    scanner.FollowThresholds(found.levels.steps);
    FeedBlocks(frames, watch, [&](const uint8_t* bytes, int64_t count) { scanner.Feed(bytes, count); });
    scanner.Finish();
    found.regions = scanner.Regions();
    return found;
}

py::dict ParametersDict(const Found& found) {
    const SplitParameters& p = found.levels.suggested;
    py::dict parameters;
    parameters["start_db"] = p.startDb;
    parameters["end_db"] = p.endDb;
    parameters["start_length"] = p.startLength;
    parameters["end_length"] = p.endLength;
    parameters["min_sound"] = p.minSound;
    parameters["per_sound_thresholds"] = !found.levels.steps.empty();
    if (!found.levels.steps.empty()) {
        float lowStart = found.levels.steps[0].startDb, highStart = lowStart;
        float lowEnd = found.levels.steps[0].endDb, highEnd = lowEnd;
        for (const ThresholdStep& step : found.levels.steps) {
            lowStart = std::min(lowStart, step.startDb);
            highStart = std::max(highStart, step.startDb);
            lowEnd = std::min(lowEnd, step.endDb);
            highEnd = std::max(highEnd, step.endDb);
        }
        parameters["start_db_range"] = py::make_tuple(lowStart, highStart);
        parameters["end_db_range"] = py::make_tuple(lowEnd, highEnd);
    }
    return parameters;
}

py::dict FoundDict(const Found& found, int64_t dataFrames) {
    py::dict result;
    result["parameters"] = ParametersDict(found);
    py::list pieces;
    for (const FrameRange& region : found.regions) {
        const int64_t frames = region.count < 0 ? dataFrames - region.start : region.count;
        pieces.append(py::make_tuple(region.start, frames));
    }
    result["pieces"] = pieces;
    if (found.measured) {
        py::dict levels;
        levels["peak_db"] = found.levels.peakDb;
        levels["quiet_db"] = found.levels.quietDb;
        levels["sound_db"] = found.levels.soundDb;
        result["levels"] = levels;
    }
    return result;
}

SampleLayout LayoutOfArray(const py::array& array, int64_t& channels) {
    if (array.ndim() != 1 && array.ndim() != 2) {
        throw py::value_error("the array must be of shape (frames,) or (frames, channels)");
    }
    if (!(array.flags() & py::array::c_style)) {
        throw py::value_error("the array is not C-contiguous: pass numpy.ascontiguousarray(samples)");
    }
    channels = array.ndim() == 2 ? array.shape(1) : 1;
    if (channels < 1 || channels > 65535) {
        throw py::value_error("the array must have 1 to 65535 channels");
    }
    const auto ch = static_cast<uint16_t>(channels);
    const py::dtype dtype = array.dtype();
    if (dtype.byteorder() == '>') {
        throw py::value_error("big-endian samples are not supported: pass samples.astype(samples.dtype.newbyteorder('='))");
    }
    if (dtype.is(py::dtype::of<float>())) {
        return MakeSampleLayout(32, kFormatFloat, ch);
    }
    if (dtype.is(py::dtype::of<int16_t>())) {
        return MakeSampleLayout(16, kFormatPcm, ch);
    }
    if (dtype.is(py::dtype::of<int32_t>())) {
        return MakeSampleLayout(32, kFormatPcm, ch);
    }
    throw py::type_error("samples must be float32, int16 or int32, not " + py::str(py::handle(dtype)).cast<std::string>());
}

py::dict FindArray(const py::array& samples, int64_t sampleRate, const py::dict& options, py::object progress) {
    if (sampleRate < 1 || sampleRate > 0xFFFFFFFFLL) {
        throw py::value_error("the sample rate must be a positive number of frames per second");
    }
    int64_t channels = 1;
    Frames frames;
    frames.layout = LayoutOfArray(samples, channels);
    frames.bytes = static_cast<const uint8_t*>(samples.data());
    frames.count = samples.shape(0);
    frames.sampleRate = static_cast<uint32_t>(sampleRate);
    const Request request(options);
    const FixedParameters fixed = request.Fixed(frames.sampleRate);
    PythonWatch watch(std::move(progress));
    Found found;
    {
        py::gil_scoped_release release;
        found = FindInFrames(frames, fixed, false, watch);
    }
    watch.RaiseIfStopped();
    return FoundDict(found, frames.count);
}

} // namespace

PYBIND11_MODULE(_pelverin, module) {
    module.doc() = "The engine of pelverin; use the package `pelverin`.";
    module.def(
        "_set_errors",
        [](py::object error, py::object missing, py::object unsupported, py::object damaged, py::object refused) {
            ErrorClass(Failure::Kind::Error) = std::move(error);
            ErrorClass(Failure::Kind::Missing) = std::move(missing);
            ErrorClass(Failure::Kind::Unsupported) = std::move(unsupported);
            ErrorClass(Failure::Kind::Damaged) = std::move(damaged);
            ErrorClass(Failure::Kind::Refused) = std::move(refused);
        });
    module.def("find_array", &FindArray, py::arg("samples"), py::arg("sample_rate"), py::arg("options"),
               py::arg("progress"));
    py::register_exception_translator([](std::exception_ptr thrown) {
        try {
            if (thrown) {
                std::rethrow_exception(thrown);
            }
        } catch (const Failure& failure) {
            py::object& type = ErrorClass(failure.kind);
            PyErr_SetString(type ? type.ptr() : PyExc_RuntimeError, failure.message.c_str());
        }
    });
}
