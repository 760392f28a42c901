#pragma once
// MQTT on libmosquitto over the station map: retained state per station,
// the line's status with "offline" as the last will, commands answered on
// the station's reply topic. libmosquitto's own thread keeps the connection
// and reconnects with a growing delay; on each connection everything is
// published again. The fronts and the line only mark a station changed; one
// publisher thread sends the topics whose payload differs from what it last
// sent, the latest state of each marked station once per pass (passes at
// least 10 ms apart), and waits while the broker owes many acknowledgements.
// So a burst of writes costs a few messages, never a queue that grows with
// the writes, and an input change waits at most for one pass.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include "Options.h"
#include "StationMap.h"

struct mosquitto;
struct mosquitto_message;

namespace vorlan::gateway {

class MqttFront {
public:
    MqttFront(StationMap& map, const Options& options) : map_(map), o_(options) {}
    ~MqttFront() { Stop(); }

    bool Start(const Credentials& credentials, std::string* error);
    // Publishes "offline", disconnects and ends the network thread.
    void Stop();

    // Any thread, without waiting for the broker: the station's image
    // changed; the line went up or down.
    void StationChanged(int station);
    void LineChanged(bool up);

private:
    static void OnConnect(mosquitto*, void* self, int rc);
    static void OnDisconnect(mosquitto*, void* self, int rc);
    static void OnMessage(mosquitto*, void* self, const mosquitto_message* m);
    static void OnPublish(mosquitto*, void* self, int mid);
    void PublishLoop();
    void Publish(const std::string& topic, const std::string& payload, bool retain);
    void Reply(int station, const char* command, const char* result, const std::string& reason);
    void Command(const std::string& topic, const std::string& payload);

    StationMap& map_;
    const Options& o_;
    mosquitto* mosq_ = nullptr;
    bool started_ = false;
    std::atomic<bool> connected_{false};

    // What the publisher has to do, under pm_.
    std::mutex pm_;
    std::condition_variable wake_;
    std::uint64_t dirty_ = 0;  // stations to look at
    bool statusDirty_ = false;
    bool lineUp_ = false;
    bool resend_ = false;  // a new connection: everything again
    bool quit_ = false;
    int unacknowledged_ = 0;
    std::thread publisher_;

    // The publisher thread's own: the payloads it last sent.
    std::map<std::string, std::string> sent_[engine::kStationCount];
    std::string sentStatus_;
};

}  // namespace vorlan::gateway
