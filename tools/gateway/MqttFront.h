#pragma once
// MQTT on libmosquitto over the station map: retained state per station,
// the line's status with "offline" as the last will, commands answered on
// the station's reply topic. libmosquitto's own thread keeps the connection
// and reconnects with a growing delay; on each connection everything is
// published again.
#include <atomic>
#include <string>

#include "tools/gateway/Options.h"
#include "tools/gateway/StationMap.h"

struct mosquitto;
struct mosquitto_message;

namespace gateway {

class MqttFront {
public:
    MqttFront(StationMap& map, const Options& options) : map_(map), o_(options) {}
    ~MqttFront() { Stop(); }

    bool Start(const Credentials& credentials, std::string* error);
    // Publishes "offline", disconnects and ends the network thread.
    void Stop();

    // Any thread: the station's image changed; the line went up or down.
    void StationChanged(int station);
    void LineChanged(bool up);

private:
    static void OnConnect(mosquitto*, void* self, int rc);
    static void OnDisconnect(mosquitto*, void* self, int rc);
    static void OnMessage(mosquitto*, void* self, const mosquitto_message* m);
    void PublishAll();
    void Publish(const std::string& topic, const std::string& payload, bool retain);
    void Reply(int station, const char* command, const char* result, const std::string& reason);
    void Command(const std::string& topic, const std::string& payload);

    StationMap& map_;
    const Options& o_;
    mosquitto* mosq_ = nullptr;
    bool started_ = false;
    std::atomic<bool> connected_{false};
};

}  // namespace gateway
