#include "MqttFront.h"

#include <cctype>
#include <chrono>
#include <utility>
#include <vector>

#include <mosquitto.h>

#include "Log.h"

namespace vorlan::gateway {

using namespace engine;

namespace {

// QoS 1 messages the publisher lets the broker owe it before it waits: the
// bound on libmosquitto's outgoing queue.
constexpr int kUnacknowledgedLimit = 64;
// The shortest time from one publish pass to the next: what a write storm can
// make the MQTT side send, and what an input change may wait beyond a pass.
constexpr std::chrono::milliseconds kPassSpacing{10};

std::string JsonString(const std::string& s)
{
    std::string out = "\"";
    for (unsigned char c : s) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20) {
            static const char hex[] = "0123456789abcdef";
            out += "\\u00";
            out += hex[c >> 4];
            out += hex[c & 15];
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

}  // namespace

bool MqttFront::Start(const Credentials& credentials, std::string* error)
{
    mosquitto_lib_init();
    // One client id per line; brokers need take only letters and digits.
    std::string id = "vorlan-gateway-" + o_.topic;
    for (char& c : id)
        if (!std::isalnum(static_cast<unsigned char>(c)))
            c = '-';
    mosq_ = mosquitto_new(id.substr(0, 64).c_str(), true, this);
    if (!mosq_) {
        *error = "mqtt: cannot make a client";
        return false;
    }
    const std::string status = o_.topic + "/status";
    int rc = mosquitto_will_set(mosq_, status.c_str(), 7, "offline", 1, true);
    if (rc == MOSQ_ERR_SUCCESS && credentials.Any())
        rc = mosquitto_username_pw_set(mosq_, credentials.username.c_str(), credentials.password.c_str());
    if (rc == MOSQ_ERR_SUCCESS && !o_.mqttCafile.empty())
        rc = mosquitto_tls_set(mosq_, o_.mqttCafile.c_str(), nullptr, nullptr, nullptr, nullptr);
    if (rc != MOSQ_ERR_SUCCESS) {
        *error = std::string("mqtt: ") + mosquitto_strerror(rc);
        return false;
    }
    mosquitto_connect_callback_set(mosq_, &MqttFront::OnConnect);
    mosquitto_disconnect_callback_set(mosq_, &MqttFront::OnDisconnect);
    mosquitto_message_callback_set(mosq_, &MqttFront::OnMessage);
    mosquitto_publish_callback_set(mosq_, &MqttFront::OnPublish);
    mosquitto_reconnect_delay_set(mosq_, 1, 30, true);
    rc = mosquitto_connect_async(mosq_, o_.mqtt.host.c_str(), o_.mqtt.port, o_.mqttKeepalive);
    if (rc != MOSQ_ERR_SUCCESS)
        Log(Level::Warning, std::string("mqtt: first connect: ") + mosquitto_strerror(rc) + "; retrying");
    rc = mosquitto_loop_start(mosq_);
    if (rc != MOSQ_ERR_SUCCESS) {
        *error = std::string("mqtt: ") + mosquitto_strerror(rc);
        return false;
    }
    started_ = true;
    publisher_ = std::thread([this] { PublishLoop(); });
    Log(Level::Info, "mqtt: broker " + o_.mqtt.host + ":" + std::to_string(o_.mqtt.port) + ", topics " + o_.topic +
                         "/..." + (o_.mqttCafile.empty() ? "" : " over TLS") +
                         (credentials.Any() ? " with credentials" : ""));
    return true;
}

void MqttFront::Stop()
{
    if (!mosq_)
        return;
    if (publisher_.joinable()) {
        {
            std::lock_guard<std::mutex> g(pm_);
            quit_ = true;
        }
        wake_.notify_all();
        publisher_.join();
    }
    if (started_) {
        if (connected_.load()) {
            int mid = 0;
            mosquitto_publish(mosq_, &mid, (o_.topic + "/status").c_str(), 7, "offline", 1, true);
        }
        mosquitto_disconnect(mosq_);
        mosquitto_loop_stop(mosq_, false);
    }
    mosquitto_destroy(mosq_);
    mosq_ = nullptr;
    mosquitto_lib_cleanup();
}

void MqttFront::OnConnect(mosquitto*, void* self, int rc)
{
    auto* f = static_cast<MqttFront*>(self);
    if (rc != 0) {
        Log(Level::Warning, std::string("mqtt: broker refused: ") + mosquitto_connack_string(rc));
        return;
    }
    f->connected_.store(true);
    Log(Level::Info, "mqtt: connected");
    for (const char* leaf : {"outputs/set", "lcd/set"}) {
        const std::string sub = f->o_.topic + "/station/+/" + leaf;
        mosquitto_subscribe(f->mosq_, nullptr, sub.c_str(), 1);
    }
    {
        std::lock_guard<std::mutex> g(f->pm_);
        f->resend_ = true;
        f->dirty_ = f->map_.PolledMask();
        f->statusDirty_ = true;
        // What the last connection left unacknowledged is the library's to resend.
        f->unacknowledged_ = 0;
    }
    f->wake_.notify_all();
}

void MqttFront::OnDisconnect(mosquitto*, void* self, int rc)
{
    auto* f = static_cast<MqttFront*>(self);
    f->connected_.store(false);
    if (rc != 0)
        Log(Level::Warning, "mqtt: connection lost; reconnecting");
}

void MqttFront::OnMessage(mosquitto*, void* self, const mosquitto_message* m)
{
    auto* f = static_cast<MqttFront*>(self);
    const std::string payload(static_cast<const char*>(m->payload), static_cast<std::size_t>(m->payloadlen));
    f->Command(m->topic, payload);
}

void MqttFront::OnPublish(mosquitto*, void* self, int)
{
    auto* f = static_cast<MqttFront*>(self);
    {
        std::lock_guard<std::mutex> g(f->pm_);
        if (f->unacknowledged_ > 0)
            --f->unacknowledged_;
    }
    f->wake_.notify_all();
}

void MqttFront::Publish(const std::string& topic, const std::string& payload, bool retain)
{
    {
        std::lock_guard<std::mutex> g(pm_);
        ++unacknowledged_;
    }
    // Queued while the broker is away; what matters is republished on connect.
    const int rc =
        mosquitto_publish(mosq_, nullptr, topic.c_str(), static_cast<int>(payload.size()), payload.data(), 1, retain);
    if (rc != MOSQ_ERR_SUCCESS) {
        std::lock_guard<std::mutex> g(pm_);
        if (unacknowledged_ > 0)
            --unacknowledged_;
    }
}

void MqttFront::StationChanged(int station)
{
    {
        std::lock_guard<std::mutex> g(pm_);
        dirty_ |= std::uint64_t{1} << station;
    }
    wake_.notify_all();
}

void MqttFront::LineChanged(bool up)
{
    {
        std::lock_guard<std::mutex> g(pm_);
        lineUp_ = up;
        statusDirty_ = true;
    }
    wake_.notify_all();
}

void MqttFront::PublishLoop()
{
    std::unique_lock<std::mutex> l(pm_);
    for (;;) {
        wake_.wait(l, [this] {
            return quit_ || (connected_.load() && (dirty_ != 0 || statusDirty_) &&
                             unacknowledged_ < kUnacknowledgedLimit);
        });
        if (quit_)
            return;
        const auto passStart = std::chrono::steady_clock::now();
        if (std::exchange(resend_, false)) {
            for (auto& sent : sent_)
                sent.clear();
            sentStatus_.clear();
        }
        const std::uint64_t dirty = std::exchange(dirty_, 0);
        const bool status = std::exchange(statusDirty_, false);
        const bool up = lineUp_;
        l.unlock();
        if (status) {
            const std::string payload = up ? "online" : "line down";
            if (payload != sentStatus_) {
                Publish(o_.topic + "/status", payload, true);
                sentStatus_ = payload;
            }
        }
        for (int n = 0; n < kStationCount; ++n) {
            if (!(dirty >> n & 1))
                continue;
            for (auto& [leaf, payload] : StationPayloads(map_.Get(n))) {
                std::string& sent = sent_[n][leaf];
                if (payload != sent) {
                    Publish(StationTopic(o_.topic, n, leaf), payload, true);
                    sent = std::move(payload);
                }
            }
        }
        l.lock();
        wake_.wait_until(l, passStart + kPassSpacing, [this] { return quit_; });
    }
}

void MqttFront::Reply(int station, const char* command, const char* result, const std::string& reason)
{
    std::string body = std::string("{\"command\":\"") + command + "\",\"result\":\"" + result + "\"";
    if (!reason.empty())
        body += ",\"reason\":" + JsonString(reason);
    Publish(StationTopic(o_.topic, station, "reply"), body + "}", false);
}

void MqttFront::Command(const std::string& topic, const std::string& payload)
{
    const CommandTopic c = ParseCommandTopic(o_.topic, topic);
    if (c.command == CommandKind::None)
        return;
    const char* name = c.command == CommandKind::OutputsSet ? "outputs/set" : "lcd/set";
    std::string why;
    const bool done = c.command == CommandKind::OutputsSet ? map_.OutputsCommand(c.station, payload, &why)
                                                            : map_.LcdCommand(c.station, payload, &why);
    if (!done) {
        Log(Level::Warning, c.station, std::string("mqtt: ") + name + " refused: " + why);
        Reply(c.station, name, "refused", why);
    } else if (!map_.LineUp()) {
        Reply(c.station, name, "pending", "line down: sent when the line is back");
    } else {
        Reply(c.station, name, "ok", "");
    }
}

}  // namespace vorlan::gateway
