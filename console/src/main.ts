// The console's start: the schema the build bundled, one MQTT connection
// over WebSockets to the broker (its users and ACL are the console's), the
// fleet fed from it, and the view. The password lives in this tab's memory
// only: it is never stored.
import mqtt, { type MqttClient } from "mqtt";
import schema from "virtual:schema";
import { Delivery, isoWithOffset, newId } from "./delivery";
import { Fleet, type Sign } from "./fleet";
import type { JsonSchema } from "./schema";
import { View } from "./view";

// As signctl: a command not carried out within the hour is dropped, and an
// answer not come within 30 s leaves the sign pending.
const kExpireSeconds = 3600;
const kAnswerSeconds = 30;

function defaultBroker(): string {
  const query = new URLSearchParams(location.search).get("broker");
  if (query) return query;
  // Served by the broker's own websockets listener, the page's host is it.
  if (location.protocol === "http:" || location.protocol === "https:")
    return `${location.protocol === "https:" ? "wss" : "ws"}://${location.host}/`;
  return "ws://localhost:9001/";
}

class Console {
  private client: MqttClient | undefined;
  private readonly fleet = new Fleet(new URLSearchParams(location.search).get("prefix") ?? "signs");
  private readonly deliveries: Delivery[] = [];
  private readonly view: View;
  // For the figures and the tests: when the last message came, and how many.
  readonly stats = { messages: 0, lastMessageAt: 0, connectedAt: 0 };

  constructor() {
    this.view = new View(this.fleet, schema as JsonSchema, {
      connect: (url, user, password) => this.connect(url, user, password),
      disconnect: () => this.disconnect(),
      deliver: (command, payload, signs) => this.deliver(command, payload, signs),
      watchPicture: (key, wanted) => this.watchPicture(key, wanted),
      publishSchedule: (topic, payload) => {
        this.client?.publish(topic, payload, { qos: 1, retain: true });
        this.view.setStatus("scheduleSaved", topic);
      },
    }, defaultBroker());
  }

  private connect(url: string, username: string, password: string): void {
    this.disconnect();
    this.view.setStatus("connecting", url);
    const random = new Uint8Array(6);
    crypto.getRandomValues(random);
    const client = mqtt.connect(url, {
      protocolVersion: 5,
      clean: true,
      clientId: "signconsole-" + Array.from(random, (b) => b.toString(16).padStart(2, "0")).join(""),
      username: username || undefined,
      password: password || undefined,
      reconnectPeriod: 2000,
      connectTimeout: 10000,
    });
    this.client = client;
    client.on("connect", () => {
      this.stats.connectedAt = performance.now();
      this.view.setStatus("connected", url);
      this.view.setConnected(true);
      // A new session each time: the pictures in view are asked for again.
      client.subscribe([...this.fleet.subscriptions(), ...this.watched], { qos: 1 });
    });
    client.on("error", (error) => this.view.setStatus("connectionLost", error.message));
    client.on("offline", () => this.view.setStatus("connectionLost", url));
    client.on("message", (topic, payload) => {
      this.stats.messages++;
      this.stats.lastMessageAt = performance.now();
      this.receive(topic, payload);
    });
  }

  private readonly watched = new Set<string>(); // picture topics subscribed

  private watchPicture(key: string, wanted: boolean): void {
    const topic = this.fleet.pictureTopic(key);
    if (!this.client || !topic || wanted === this.watched.has(topic)) return;
    if (wanted) {
      this.watched.add(topic);
      this.client.subscribe(topic, { qos: 1 });
    } else {
      this.watched.delete(topic);
      this.client.unsubscribe(topic);
    }
  }

  private disconnect(): void {
    if (!this.client) return;
    this.client.end(true);
    this.client = undefined;
    this.watched.clear();
    this.view.setConnected(false);
  }

  private receive(topic: string, payload: Uint8Array): void {
    const change = this.fleet.handle({ topic, payload });
    if (!change) return;
    switch (change.kind) {
      case "site":
        return this.view.siteChanged(change.site);
      case "sign":
      case "gone":
        return this.view.signChanged(change.key);
      case "result":
        for (const d of this.deliveries)
          if (d.result(change.site, change.sign, change.answer)) this.view.showDelivery(d);
        return;
      case "error":
        for (const d of this.deliveries) if (d.error(change.topic, change.error)) this.view.showDelivery(d);
        return;
    }
  }

  private deliver(command: "send" | "preview", fields: Record<string, unknown>, signs: Sign[]): void {
    const client = this.client;
    if (!client) return;
    const id = newId((bytes) => crypto.getRandomValues(bytes));
    const delivery = new Delivery(id, command, signs, this.fleet.prefix);
    delivery.text = String(fields.text ?? "");
    const online = (site: string) => this.fleet.online(site);
    const payload = JSON.stringify({
      id,
      ...(command === "send" ? { expires: isoWithOffset(new Date(Date.now() + kExpireSeconds * 1000)) } : {}),
      ...fields,
    });
    this.deliveries.push(delivery);
    for (const target of delivery.start(online)) {
      client.publish(
        target.topic,
        payload,
        { qos: 1, properties: { messageExpiryInterval: kExpireSeconds } },
        (error) => {
          if (delivery.published(target, error?.message)) this.view.showDelivery(delivery);
        },
      );
    }
    this.view.showDelivery(delivery);
    setTimeout(() => {
      delivery.timeout(online);
      this.view.showDelivery(delivery);
      this.deliveries.splice(this.deliveries.indexOf(delivery), 1);
    }, kAnswerSeconds * 1000);
  }
}

declare global {
  interface Window {
    signconsole: Console;
  }
}

window.signconsole = new Console();
