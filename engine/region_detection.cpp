#include "split_engine.h"

#include "region_scanner.h"

#include <cstdio>
#include <cstring>
#include <memory>

namespace {

// What the program sees of a scan: its regions as they close, a dot for each on the console, the
// pump hook after each region and on each tick, and cancelRequested as the stop.
class EngineScan : public ScanObserver {
public:
    explicit EngineScan(SplitEngine& engine) : engine_(engine) {}

    void Watch(const RegionScanner& scanner) { scanner_ = &scanner; }

    void OnRegion(const FrameRange& region) override {
        engine_.regions.push_back(
            RegionInfo{static_cast<int32_t>(region.start), static_cast<int32_t>(region.count)});
        Print(".");
        // The frame being examined is the one that closed the region.
        Pump(scanner_->Frame());
        if (engine_.regions.size() % 10 == 0) {
            Print("\n");
        }
    }

    void OnTick(int64_t frame) override { Pump(frame); }

    // Only something run by the pump hook can set it.
    bool StopRequested() override { return engine_.cancelRequested; }

    void Print(const char* text) const {
        if (engine_.console) {
            std::fputs(text, engine_.console);
        }
    }

private:
    void Pump(int64_t frame) {
        engine_.scanFrame = static_cast<int32_t>(frame);
        if (engine_.pumpHook) {
            engine_.pumpHook();
        }
    }

    SplitEngine& engine_;
    const RegionScanner* scanner_ = nullptr;
};

} // namespace

int32_t SplitEngine::FindRegions() {
    regions.clear();
    scanFrame = 0;
    // Our own reference: a handler run during a pump may load another file.
    const std::shared_ptr<ChunkInfo> chunk = wave.FirstDataChunk();
    if (!chunk) {
        return 0;
    }

    SplitParameters parameters;
    parameters.startDb = startThresholdDb;
    parameters.startLength = startLength;
    parameters.endDb = endThresholdDb;
    parameters.endLength = endLength;
    const SampleLayout layout = MakeSampleLayout(sampleBits, wave.SampleTag(), wave.format.channels);
    EngineScan observer(*this);
    RegionScanner scanner(parameters, layout, &observer);
    observer.Watch(scanner);

    // A frame of 0 bytes (no channels, or fewer than 8 bits) would never advance through the
    // data; such a file has no regions.
    const int64_t size = chunk->data ? chunk->size : 0;
    if (size > 0 && layout.frameBytes > 0) {
        const uint8_t* payload = chunk->data.get();
        const int64_t wholeFrames = size / layout.frameBytes;
        scanner.Feed(payload, wholeFrames);
        const int64_t partialBytes = size % layout.frameBytes;
        if (partialBytes > 0) {
            scanner.FeedPartialFrame(payload + wholeFrames * layout.frameBytes, partialBytes);
        }
    }
    scanner.Finish();
    // A region still open at the end runs to the end of the data; it is not pumped.
    if (scanner.Regions().size() > regions.size()) {
        regions.push_back(RegionInfo{static_cast<int32_t>(scanner.Regions().back().start), -1});
        observer.Print(".");
    }
    observer.Print("\n");
    scanFrame = static_cast<int32_t>(scanner.Frame());
    return static_cast<int32_t>(regions.size());
}
