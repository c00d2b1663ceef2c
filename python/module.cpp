// The compiled part of the Python module: the engine's split of one take (engine/take_split.h)
// with the GIL released, stops and progress through its observer, failures as the exceptions
// the package defines. The package (pelverin/__init__.py) turns what these functions return
// into its result objects.
#include "output_paths.h"
#include "piece_writer.h"
#include "platform_files.h"
#include "record_json.h"
#include "recorded_take.h"
#include "take_manifest.h"
#include "take_split.h"

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <atomic>
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <utility>

namespace py = pybind11;

namespace {

// The exception classes, handed over by the package when it is imported.
enum class ErrorKind { Error, Missing, Unsupported, Damaged, Refused, Count };

py::object& ErrorClass(ErrorKind kind) {
    // Never destroyed: the interpreter may be gone by the time static objects are.
    static py::object* classes = new py::object[static_cast<int>(ErrorKind::Count)];
    return classes[static_cast<int>(kind)];
}

// A failure on its way to Python: the class, the message and the file it is about.
struct Failure {
    ErrorKind kind;
    std::string message;
    std::string path;
};

ErrorKind KindOf(TakeFailure::Kind kind) {
    switch (kind) {
    case TakeFailure::Kind::CannotOpen:
        return ErrorKind::Missing;
    case TakeFailure::Kind::NotWave:
    case TakeFailure::Kind::UnsupportedFormat:
        return ErrorKind::Unsupported;
    case TakeFailure::Kind::Damaged:
    case TakeFailure::Kind::Changed:
        return ErrorKind::Damaged;
    case TakeFailure::Kind::OutputRefused:
        return ErrorKind::Refused;
    default:
        return ErrorKind::Error;
    }
}

// An int counts frames, a float seconds.
std::optional<Duration> DurationOf(const py::dict& options, const char* key) {
    if (!options.contains(key) || options[key].is_none()) {
        return std::nullopt;
    }
    py::handle value = options[key];
    if (py::isinstance<py::int_>(value)) {
        return Duration::Frames(value.cast<int32_t>());
    }
    return Duration::Seconds(value.cast<double>());
}

std::optional<float> DecibelsOf(const py::dict& options, const char* key) {
    if (!options.contains(key) || options[key].is_none()) {
        return std::nullopt;
    }
    return options[key].cast<float>();
}

// The request for `path` from the package's checked keyword arguments; read with the GIL held.
TakeRequest RequestOf(const std::string& path, const py::dict& options) {
    TakeRequest request;
    request.input = path;
    request.readFrom = path;
    DetectionRequest& detection = request.detection;
    detection.startDb = DecibelsOf(options, "start_db");
    detection.endDb = DecibelsOf(options, "end_db");
    detection.startLength = DurationOf(options, "start_length");
    detection.endLength = DurationOf(options, "end_length");
    detection.minSound = DurationOf(options, "min_sound");
    detection.automatic = !options.contains("auto") || options["auto"].cast<bool>();
    PieceRequest& pieces = request.pieces;
    pieces.minLength = DurationOf(options, "min_length").value_or(Duration());
    pieces.padBefore = DurationOf(options, "pad_before").value_or(Duration());
    pieces.padAfter = DurationOf(options, "pad_after").value_or(Duration());
    if (options.contains("digits") && !options["digits"].is_none()) {
        py::handle digits = options["digits"];
        pieces.digits = py::isinstance<py::str>(digits) ? PieceRequest::kAutoDigits : digits.cast<int>();
    }
    if (options.contains("clean")) {
        request.clean = options["clean"].cast<bool>();
    }
    if (options.contains("name")) {
        request.piecesName = options["name"].cast<std::string>() + ".wav";
    }
    return request;
}

// Stops and progress while the GIL is released. On the thread that called, at most every 50 ms,
// the GIL is taken back for a moment: Python's signal handlers run (Ctrl+C's KeyboardInterrupt
// stops the split, which removes its temporary files, and is raised when it returns) and the
// progress callback is called; an exception from either stops the split in the same way.
class PythonObserver : public TakeObserver {
public:
    explicit PythonObserver(py::object progress)
        : progress_(std::move(progress)), owner_(std::this_thread::get_id()) {}

    void OnStageBegin(Stage stage, int64_t total) override { Note(stage, 0, total); }
    void OnProgress(Stage stage, int64_t done, int64_t total) override { Note(stage, done, total); }

    bool StopRequested() override {
        if (stopped_) {
            return true;
        }
        if (std::this_thread::get_id() != owner_) {
            return false;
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
            PyObject* result =
                PyObject_CallFunction(progress_.ptr(), "sLL", StageName(stage_),
                                      static_cast<long long>(done_), static_cast<long long>(total_));
            if (result == nullptr) {
                stopped_ = true;
                return true;
            }
            Py_DECREF(result);
        }
        return false;
    }

    // Whether a Python exception stopped the split; it is still set, to be raised.
    bool Stopped() const { return stopped_; }

    static const char* StageName(Stage stage) {
        switch (stage) {
        case Stage::Reading:
            return "reading";
        case Stage::Measuring:
            return "measuring";
        case Stage::Scanning:
            return "scanning";
        default:
            return "writing";
        }
    }

private:
    void Note(Stage stage, int64_t done, int64_t total) {
        if (std::this_thread::get_id() == owner_) {
            stage_ = stage;
            done_ = done;
            total_ = total;
        }
    }

    py::object progress_;
    std::thread::id owner_;
    std::atomic<bool> stopped_{false};
    Stage stage_ = Stage::Reading;
    int64_t done_ = 0;
    int64_t total_ = 0;
    std::chrono::steady_clock::time_point last_{};
};

// The result as the package reads it: the take's entry of the manifest, which holds every value
// of the result, and the regions found before the piece rules.
py::dict ResultDict(const TakeResult& result) {
    py::dict value;
    py::list regions;
    for (const FrameRange& region : result.regions) {
        regions.append(py::make_tuple(region.start, region.count < 0 ? result.format.dataFrames - region.start
                                                                     : region.count));
    }
    value["regions"] = regions;
    value["json"] = TakeEntryJson(result, 2);
    return value;
}

// The result as Python values, or the exception it comes to; call with the GIL held.
py::dict Finish(const TakeResult& result, const PythonObserver& observer) {
    if (observer.Stopped()) {
        throw py::error_already_set();
    }
    if (result.Failed()) {
        const TakeFailure& failure = result.failure;
        std::string message = failure.subject.empty() ? failure.text : failure.subject + ": " + failure.text;
        throw Failure{KindOf(failure.kind), message, result.input};
    }
    return ResultDict(result);
}

enum class Work { Analyze, Find, Split };

py::dict RunOnFile(Work work, const std::string& path, const std::string& folder, const py::dict& options,
                   py::object progress) {
    TakeRequest request = RequestOf(path, options);
    request.outputFolder = folder;
    PythonObserver observer(std::move(progress));
    TakeResult result;
    {
        py::gil_scoped_release release;
        PlatformFileSystem files;
        switch (work) {
        case Work::Analyze:
            result = AnalyzeTake(request, files, &observer);
            break;
        case Work::Find:
            result = FindPieces(request, files, &observer);
            break;
        case Work::Split:
            result = SplitTake(request, files, &observer);
            break;
        }
    }
    py::dict value = Finish(result, observer);
    if (work == Work::Split && result.HasProblems()) {
        std::string text;
        for (const TakeMessage& message : result.messages) {
            if (message.level == TakeMessage::Level::Problem) {
                text = message.subject.empty() ? message.text : message.subject + ": " + message.text;
                break;
            }
        }
        throw Failure{ErrorKind::Refused, text, result.input};
    }
    return value;
}

SampleEncoding EncodingOf(const py::array& array) {
    const py::dtype dtype = array.dtype();
    if (dtype.byteorder() == '>') {
        throw py::value_error(
            "samples in big-endian order are not read: pass samples.astype(samples.dtype.newbyteorder('='))");
    }
    if (dtype.is(py::dtype::of<float>())) {
        return SampleEncoding::Float32;
    }
    if (dtype.is(py::dtype::of<int16_t>())) {
        return SampleEncoding::Signed16;
    }
    if (dtype.is(py::dtype::of<int32_t>())) {
        return SampleEncoding::Signed32;
    }
    throw py::type_error("samples must be float32, int16 or int32, not " +
                         py::str(py::handle(dtype)).cast<std::string>());
}

py::dict FindArray(const py::array& samples, int64_t sampleRate, const py::dict& options,
                   py::object progress) {
    if (samples.ndim() != 1 && samples.ndim() != 2) {
        throw py::value_error("samples must be of shape (frames,) or (frames, channels)");
    }
    if (!(samples.flags() & py::array::c_style)) {
        throw py::value_error("samples are not C-contiguous: pass numpy.ascontiguousarray(samples), a copy");
    }
    const int64_t channels = samples.ndim() == 2 ? samples.shape(1) : 1;
    if (channels < 1 || channels > 65535) {
        throw py::value_error("samples must have 1 to 65535 channels");
    }
    if (sampleRate < 1 || sampleRate > 0xFFFFFFFFLL) {
        throw py::value_error("the sample rate must be a positive number of frames per second");
    }
    SampleBuffer buffer;
    buffer.samples = samples.data();
    buffer.frames = samples.shape(0);
    buffer.channels = static_cast<uint16_t>(channels);
    buffer.encoding = EncodingOf(samples);
    buffer.sampleRate = static_cast<uint32_t>(sampleRate);
    TakeRequest request = RequestOf("<array>", options);
    PythonObserver observer(std::move(progress));
    TakeResult result;
    {
        // `samples` holds the array, which NumPy will not resize while it is referenced.
        py::gil_scoped_release release;
        result = FindPiecesInSamples(buffer, request, &observer);
    }
    return Finish(result, observer);
}

// The entry of the record beside the pieces, as its JSON text, when all it lists is still there,
// and the folder of the pieces; None otherwise.
py::object Recorded(const std::string& path, const std::string& absolutePath,
                    const std::string& outputFolder) {
    std::string text;
    std::string folder;
    {
        py::gil_scoped_release release;
        PlatformFileSystem files;
        InputRecord entry;
        if (!RecordedTake(files, path, absolutePath, outputFolder, entry)) {
            return py::none();
        }
        folder = outputFolder.empty() ? DefaultOutputFolder(path) : outputFolder;
        // The entry as the file holds it, every field the run wrote.
        int error = 0;
        std::unique_ptr<std::istream> stream = files.OpenInput(RecordPath(TargetPath(folder, path)), error);
        const json document = stream ? json::parse(*stream, nullptr, false) : json();
        if (document.is_object() && document.contains("inputs") && document["inputs"].is_array()) {
            for (const json& candidate : document["inputs"]) {
                const json input = candidate.value("input", json::object());
                if (input.value("path", "") == entry.path &&
                    input.value("identity", "") == entry.stamp.identity) {
                    text = candidate.dump(2);
                }
            }
        }
    }
    if (text.empty()) {
        return py::none();
    }
    return py::make_tuple(text, folder);
}

} // namespace

PYBIND11_MODULE(_pelverin, module) {
    module.doc() = "The engine of pelverin; use the package `pelverin`.";
    module.def("_set_errors", [](py::object error, py::object missing, py::object unsupported,
                                 py::object damaged, py::object refused) {
        ErrorClass(ErrorKind::Error) = std::move(error);
        ErrorClass(ErrorKind::Missing) = std::move(missing);
        ErrorClass(ErrorKind::Unsupported) = std::move(unsupported);
        ErrorClass(ErrorKind::Damaged) = std::move(damaged);
        ErrorClass(ErrorKind::Refused) = std::move(refused);
    });
    module.def(
        "analyze",
        [](const std::string& path, const py::dict& options, py::object progress) {
            return RunOnFile(Work::Analyze, path, "", options, std::move(progress));
        },
        py::arg("path"), py::arg("options"), py::arg("progress"));
    module.def(
        "find",
        [](const std::string& path, const py::dict& options, py::object progress) {
            return RunOnFile(Work::Find, path, "", options, std::move(progress));
        },
        py::arg("path"), py::arg("options"), py::arg("progress"));
    module.def(
        "split",
        [](const std::string& path, const std::string& folder, const py::dict& options, py::object progress) {
            return RunOnFile(Work::Split, path, folder, options, std::move(progress));
        },
        py::arg("path"), py::arg("folder"), py::arg("options"), py::arg("progress"));
    module.def("recorded", &Recorded, py::arg("path"), py::arg("absolute_path"), py::arg("folder"));
    module.def("find_array", &FindArray, py::arg("samples"), py::arg("sample_rate"), py::arg("options"),
               py::arg("progress"));
    py::register_exception_translator([](std::exception_ptr thrown) {
        try {
            if (thrown) {
                std::rethrow_exception(thrown);
            }
        } catch (const Failure& failure) {
            py::object& type = ErrorClass(failure.kind);
            if (!type) {
                PyErr_SetString(PyExc_RuntimeError, failure.message.c_str());
                return;
            }
            PyErr_SetObject(type.ptr(), type(failure.message, failure.path).ptr());
        }
    });
}
