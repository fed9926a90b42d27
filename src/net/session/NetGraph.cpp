/*
 * Gathers per-tick traffic counters into bounded histories and paints them as an overlay of bars,
 * labels and text lines. sample fills the histories, the running second and the long-term sums,
 * and draw reads them. Control also runs the other way: draw sets maxSamples from the mode, and
 * the next sample trims to it, so no history builds up before a first draw in a shown mode. The
 * constructor registers the graph for getNetGraph and the destructor withdraws it.
 */
#include "net/session/NetGraph.h"

#include <enet/enet.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "app/WorldPainter.h"
#include "net/NetPump.h"
#include "net/session/Net.h"

namespace {
CNetGraph* g_netGraph = nullptr;

// One entry in; past the limit the oldest goes (one a sample), and a single
// entry over the limit leaves the history empty.
void push(std::vector<s32>& history, s32 value, u32 limit)
{
    history.push_back(value);
    if (history.size() > limit) {
        if (history.size() == 1)
            history.clear();
        else
            history.erase(history.begin());
    }
}
} // namespace

CNetGraph* getNetGraph() { return g_netGraph; }

CNetGraph::CNetGraph() : COverlay(100) { g_netGraph = this; }

CNetGraph::~CNetGraph()
{
    // Cleared only if it is still this graph, so destroying an older one after a newer was made
    // leaves the newer registered.
    if (g_netGraph == this)
        g_netGraph = nullptr;
}

void CNetGraph::sample(u64 tick, u64 ticksPerSecond, u32 sent, u32 received, u32 bad)
{
    // A repeated or earlier tick is ignored, so calling twice in one tick does not count its
    // traffic twice. Tick 0 is never sampled.
    if (mode() == 0 || tick <= lastSampleTick)
        return;
    lastSampleTick = tick;
    ++sampleCount;
    sentThisSecond += s32(sent);
    receivedThisSecond += s32(received);
    // This tick's bytes are already added: at 30 ticks a second, tick 60 publishes the total of
    // ticks 31 to 60. If the boundary tick is not sampled, the count runs on to the next one. The
    // first test also guards the modulo against zero.
    if (ticksPerSecond > 0 && tick % ticksPerSecond == 0) {
        sentRate = sentThisSecond;
        receivedRate = receivedThisSecond;
        sentThisSecond = 0;
        receivedThisSecond = 0;
    }
    push(sentHistory, s32(sent), maxSamples);
    push(receivedHistory, s32(received), maxSamples);
    push(badHistory, s32(bad), maxSamples);
    // Added on each sample, not once a second, because draw divides by sampleCount. At a steady
    // 100 bytes and 30 ticks a second, the first 29 samples add 0 and the next 31 add 3000, so the
    // average after 60 is 1550.
    sentRateSum += sentRate;
    receivedRateSum += receivedRate;
}

namespace {
const SColor kWhite(0xFFFFFFFF);
const SColor kPane(100, 0, 0, 0);
// The first component is alpha: bars are half transparent, so overlapping histories show through,
// while labels are opaque.
const SColor kSentBar(127, 55, 255, 55), kSentLabel(255, 55, 255, 55);
const SColor kReceivedBar(127, 70, 122, 255), kReceivedLabel(255, 70, 122, 255);
const SColor kBadBar(200, 255, 75, 0), kWarning(255, 255, 90, 0);

// A bar's height in pixels: never past the screen, whatever the value.
f32 barHeight(s32 value, f32 scale, s32 screenHeight)
{
    // Negative values draw as zero height. At the default scale of 0.07, 1400 bytes make 98
    // pixels.
    const f32 h = f32(std::max(value, 0)) * scale;
    return std::min(h, f32(std::max(screenHeight, 0)));
}

void text(CWorldPainter& draw, const std::string& line, s32 x, s32 y, s32 w, SColor colour)
{
    draw.fontText(core::stringw(line.c_str()), x, y, w, y + 10, colour, false, false, "irrlicht");
}

std::string format(const char* pattern, double value)
{
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, pattern, value);
    return buffer;
}

// One history as bars from (x0 + i, bottom) upwards; `count` entries are drawn.
void bars(CWorldPainter& draw, const std::vector<s32>& history, size_t count, s32 x0, s32 bottom, f32 scale,
          s32 screenHeight, SColor colour)
{
    for (size_t i = 0; i < std::min(count, history.size()); ++i) {
        const f32 x = f32(x0 + s32(i));
        draw.line(Vec2f(x, f32(bottom)), Vec2f(x, f32(bottom) - barHeight(history[i], scale, screenHeight)), colour);
    }
}

void labels(CWorldPainter& draw, const std::vector<s32>& history, size_t count, s32 left, s32 right, s32 H, f32 scale,
            s32 threshold, SColor colour)
{
    for (size_t i = 0; i < std::min(count, history.size()); ++i) {
        if (history[i] <= threshold)
            continue;
        // Puts the label just above its bar: 2000 bytes at scale 0.07 on a 600-pixel screen give
        // 600 - 11 - 140 = 449.
        const s32 top = H - 11 - s32(barHeight(history[i], scale, H));
        draw.fontText(core::stringw(std::to_string(history[i]).c_str()), s32(i) + left, top, s32(i) + right, H - 1,
                      colour, true, true, "irrlicht");
    }
}

// The empty case needs its own answer, as size() - 1 would wrap to a huge count.
size_t allButLast(const std::vector<s32>& history) { return history.empty() ? 0 : history.size() - 1; }
} // namespace

void CNetGraph::draw()
{
    // The mode is handled before the painter is fetched, so maxSamples follows it even when
    // nothing can be painted.
    const s16 shown = mode();
    if (shown == 1)
        maxSamples = 180;
    else if (shown == 2)
        maxSamples = 15;
    else
        return;
    // Painted only while the frame's drawing pass runs on a drawing driver.
    CWorldPainter* painter = getWorldPainter();
    if (!painter)
        return;
    CWorldPainter& draw = *painter;
    const s32 W = draw.screenWidth(), H = draw.screenHeight();
    if (shown == 2) {
        draw.fillRect(W - 35, H - 35, W - 5, H - 5, kPane);
        bars(draw, sentHistory, sentHistory.size(), W - 35, H - 6, scale, H, kSentBar);
        bars(draw, receivedHistory, allButLast(receivedHistory), W - 35, H - 6, scale, H, kReceivedBar);
        // Lost snapshots are drawn at one pixel each, since the byte scale would make small counts
        // invisible.
        bars(draw, badHistory, allButLast(badHistory), W - 35, H - 6, 1.0f, H, kBadBar);
        return;
    }
    draw.fillRect(1, H - 81, 201, H - 1, kPane);
    text(draw, "net graph: sent (green), recv (blue), bad (red)", 6, H - 76, W, kWhite);
    const CNet* net = getNet();
    // Without a session only the pane and its title remain.
    if (!net || (!net->serverHost && !net->clientHost))
        return;
    bars(draw, receivedHistory, allButLast(receivedHistory), 6, H - 3, scale, H, kReceivedBar);
    labels(draw, receivedHistory, allButLast(receivedHistory), 16, 26, H, scale, labelThreshold, kReceivedLabel);
    bars(draw, sentHistory, sentHistory.size(), 6, H - 3, scale, H, kSentBar);
    labels(draw, sentHistory, sentHistory.size(), -19, 26, H, scale, labelThreshold, kSentLabel);
    bars(draw, badHistory, allButLast(badHistory), 6, H - 3, 1.0f, H, kBadBar);

    if (net->serverHost) {
        // Hosting is tested first, so a hosting client sees the client count and not its own
        // packet loss.
        text(draw, "clients: " + std::to_string(serverPumps().size()), 6, H - 66, W, kWhite);
    } else if (net->serverPeer) {
        const ENetPeer* peer = net->serverPeer;
        // ENet resets both counters whenever it works out its loss figure, so zero sent packets
        // can occur on a live connection and must not be divided by.
        if (peer->packetsSent == 0) {
            text(draw, "N/A (up)", 6, H - 66, W, kWhite);
        } else {
            // 3 lost of 40 sent is 7.5, which reaches the 6 percent mark and takes the warning
            // colour.
            const double loss = 100.0 * double(peer->packetsLost) / double(peer->packetsSent);
            text(draw, "packet loss: " + format("%2.1f", loss) + "% (up)", 6, H - 66, W, loss < 6.0 ? kWhite : kWarning);
        }
    }
    // At least 1, so a draw before the first sample does not divide by zero.
    const double samples = sampleCount > 0 ? double(sampleCount) : 1.0;
    text(draw,
         "Uprate: " + format("%2.1f", double(sentRate) / 1000.0) + "KB/s  (avg " +
             format("%2.1f", double(sentRateSum) / samples / 1000.0) + ")",
         6, H - 56, W, kWhite);
    text(draw,
         "Downrate: " + format("%2.1f", double(receivedRate) / 1000.0) + "KB/s  (avg " +
             format("%2.1f", double(receivedRateSum) / samples / 1000.0) + ")",
         6, H - 46, W, kWhite);
    const CNet& session = *net;
    text(draw, "Up (last tick): " + std::to_string(session.trafficSent), 6, H - 36, W, kSentLabel);
    // A last tick in which nothing arrived takes the warning colour.
    text(draw, "Down (last tick): " + std::to_string(session.trafficReceived), 6, H - 26, W,
         session.trafficReceived == 0 ? kWarning : kReceivedLabel);
}
