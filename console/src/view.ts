// The page: connect form, the signs table with its filters, the compose
// form made from the schema, the answers, previews and schedules. It reads
// the fleet and the deliveries and calls back into main for anything that
// goes to the broker.
import { caption, fieldCaption, type CaptionKey, type Language } from "./captions";
import { answerLine, type Delivery } from "./delivery";
import { el, setText } from "./dom";
import { matches, type Filter, type Fleet, type Sign } from "./fleet";
import { commandSchema, formFields, payloadOf, validate, type Field, type JsonSchema } from "./schema";
import { checkText, kMaxMessageText } from "./text-check";

export interface Actions {
  connect(url: string, user: string, password: string): void;
  disconnect(): void;
  deliver(command: "send" | "preview", payload: Record<string, unknown>, signs: Sign[]): void;
  publishSchedule(topic: string, payload: string): void;
  // A row came into view (true) or left it: its picture is wanted or not.
  watchPicture(key: string, wanted: boolean): void;
}

interface Row {
  tr: HTMLTableRowElement;
  box: HTMLInputElement;
  status: HTMLTableCellElement;
  port: HTMLTableCellElement;
  showing: HTMLTableCellElement;
  img: HTMLImageElement;
  last: HTMLTableCellElement;
  schedule: HTMLTableCellElement;
  pictureVersion: number;
  pictureUrl: string;
}

function describe(value: unknown): string {
  if (value === null || value === undefined) return "";
  if (typeof value === "string") return value;
  if (typeof value === "object" && "text" in (value as object))
    return String((value as { text: unknown }).text);
  return JSON.stringify(value);
}

export class View {
  language: Language = "en";
  private readonly rows = new Map<string, Row>();
  private order: string[] = []; // row keys in the table's order
  private readonly dirty = new Set<string>();
  private sitesDirty = false;
  private flushQueued = false;
  private readonly chosen = new Set<string>();
  private readonly chosenGroups = new Set<string>();
  private filter: Filter = { site: "", group: "", text: "" };
  private readonly fields: Field[];
  private readonly captioned: [HTMLElement, CaptionKey, string?][] = [];
  private knownSites = "";
  private readonly inView: IntersectionObserver;
  private knownGroups = "";

  // The parts the view keeps.
  private readonly root = el("div");
  private readonly statusLine = el("span", { id: "status-line", role: "status" });
  private readonly connectForm = el("form", { class: "connect" });
  private readonly brokerInput = el("input", { type: "text", size: "32", autocomplete: "url" });
  private readonly userInput = el("input", { type: "text", autocomplete: "username" });
  private readonly passwordInput = el("input", { type: "password", autocomplete: "current-password" });
  private readonly connectButton = el("button", { type: "submit" });
  private readonly main = el("main", { hidden: true });
  private readonly siteFilter = el("select");
  private readonly groupFilter = el("select");
  private readonly textFilter = el("input", { type: "search" });
  private readonly count = el("p", { class: "count", "aria-live": "polite" });
  private readonly table = el("table");
  private readonly tbody = el("tbody");
  private readonly groupTargets = el("fieldset");
  private readonly message = el("textarea", { rows: "2" });
  private readonly bytes = el("div", { class: "bytes" });
  private readonly refusal = el("div", { class: "refusal", role: "alert" });
  private readonly fieldInputs = new Map<string, HTMLInputElement | HTMLSelectElement>();
  private readonly previewButton = el("button", { type: "button", class: "secondary" });
  private readonly sendButton = el("button", { type: "button" });
  private readonly answersList = el("ul");
  private readonly previewsList = el("ul");
  private readonly scheduleTarget = el("select");
  private readonly scheduleText = el("textarea", { spellcheck: "false" });
  private readonly scheduleFault = el("div", { class: "refusal", role: "alert" });
  private readonly scheduleButton = el("button", { type: "button" });

  constructor(
    private readonly fleet: Fleet,
    private readonly schema: JsonSchema,
    private readonly actions: Actions,
    defaultBroker: string,
  ) {
    const send = commandSchema(schema, "send");
    this.fields = send ? formFields(send) : [];
    this.brokerInput.value = defaultBroker;
    this.inView = new IntersectionObserver(
      (entries) => {
        for (const entry of entries) {
          const key = (entry.target as HTMLElement).dataset.key;
          if (key) this.actions.watchPicture(key, entry.isIntersecting);
        }
      },
      { rootMargin: "200px" },
    );
    this.build();
  }

  private cap(node: HTMLElement, key: CaptionKey, attribute?: string): HTMLElement {
    this.captioned.push([node, key, attribute]);
    return node;
  }

  private labelled(key: CaptionKey, control: HTMLElement): HTMLLabelElement {
    const text = el("span");
    this.cap(text, key);
    return el("label", {}, text, control);
  }

  private build(): void {
    const languageSelect = el(
      "select",
      {},
      el("option", { value: "en" }, "English"),
      el("option", { value: "zh", lang: "zh" }, "中文"),
    );
    this.cap(languageSelect, "language", "aria-label");
    languageSelect.addEventListener("change", () => this.setLanguage(languageSelect.value as Language));
    const h1 = el("h1");
    this.cap(h1, "title");
    this.root.append(el("header", {}, h1, this.statusLine, languageSelect));

    this.cap(this.connectForm, "connectForm", "aria-label");
    this.cap(this.connectButton, "connect");
    this.connectForm.append(
      this.labelled("broker", this.brokerInput),
      this.labelled("user", this.userInput),
      this.labelled("password", this.passwordInput),
      this.connectButton,
    );
    this.connectForm.addEventListener("submit", (event) => {
      event.preventDefault();
      if (this.connectButton.dataset.connected) return this.actions.disconnect();
      this.actions.connect(this.brokerInput.value.trim(), this.userInput.value, this.passwordInput.value);
    });
    this.root.append(this.connectForm);

    // Sites and signs.
    const sitesHeading = el("h2", { id: "sites-heading" });
    this.cap(sitesHeading, "sites");
    this.siteFilter.addEventListener("change", () => this.setFilter({ site: this.siteFilter.value }));
    this.groupFilter.addEventListener("change", () => this.setFilter({ group: this.groupFilter.value }));
    this.textFilter.addEventListener("input", () => this.setFilter({ text: this.textFilter.value }));
    const chooseShown = el("button", { type: "button", class: "secondary" });
    this.cap(chooseShown, "chooseShown");
    chooseShown.addEventListener("click", () => this.chooseShown(true));
    const clear = el("button", { type: "button", class: "secondary" });
    this.cap(clear, "clearChoice");
    clear.addEventListener("click", () => this.chooseShown(false));
    const head = el("tr");
    for (const key of ["colSign", "colStatus", "colPort", "colShowing", "colPicture", "colLast", "colSchedule"] as CaptionKey[])
      head.append(this.cap(el("th", { scope: "col", role: "columnheader" }), key));
    this.cap(this.table, "signs", "aria-label");
    // Laid out as a grid (console.css), so the roles are said outright.
    this.table.setAttribute("role", "table");
    head.setAttribute("role", "row");
    this.tbody.setAttribute("role", "rowgroup");
    this.table.append(el("thead", { role: "rowgroup" }, head), this.tbody);
    this.tbody.addEventListener("change", (event) => {
      const box = event.target as HTMLInputElement;
      if (!box.dataset.key) return;
      if (box.checked) this.chosen.add(box.dataset.key);
      else this.chosen.delete(box.dataset.key);
      this.showCount();
    });
    const sites = el(
      "section",
      { "aria-labelledby": "sites-heading" },
      sitesHeading,
      el(
        "div",
        { class: "filters" },
        this.labelled("filterSite", this.siteFilter),
        this.labelled("filterGroup", this.groupFilter),
        this.labelled("filterText", this.textFilter),
        chooseShown,
        clear,
      ),
      this.count,
      el("div", { class: "table-wrap" }, this.table),
    );

    // Compose: the text, the schema's fields, the targets.
    const composeHeading = el("h2", { id: "compose-heading" });
    this.cap(composeHeading, "compose");
    this.cap(this.message, "message", "aria-label");
    this.message.addEventListener("input", () => this.checkMessage());
    const fields = el("fieldset");
    for (const f of this.fields) fields.append(this.fieldControl(f));
    const targetsLegend = el("legend");
    this.cap(targetsLegend, "targets");
    this.groupTargets.append(targetsLegend);
    this.cap(this.previewButton, "preview");
    this.cap(this.sendButton, "send");
    this.previewButton.addEventListener("click", () => this.deliver("preview"));
    this.sendButton.addEventListener("click", () => this.deliver("send"));
    const compose = el(
      "section",
      { class: "compose", "aria-labelledby": "compose-heading" },
      composeHeading,
      this.message,
      this.bytes,
      this.refusal,
      fields,
      this.groupTargets,
      el("div", { class: "buttons" }, this.previewButton, this.sendButton),
    );
    const answersHeading = el("h2", { id: "answers-heading" });
    this.cap(answersHeading, "answers");
    const answers = el(
      "section",
      { class: "answers", role: "region", "aria-labelledby": "answers-heading", "aria-live": "polite" },
      answersHeading,
      this.answersList,
    );
    const previewsHeading = el("h2", { id: "previews-heading" });
    this.cap(previewsHeading, "previews");
    const previews = el(
      "section",
      { class: "previews", role: "region", "aria-labelledby": "previews-heading" },
      previewsHeading,
      this.previewsList,
    );
    this.main.append(sites, el("div", { class: "side" }, compose, answers, previews, this.scheduleSection()));
    this.root.append(this.main);
    document.body.prepend(this.root);
    this.setLanguage("en");
    this.checkMessage();
  }

  private fieldControl(f: Field): HTMLElement {
    let control: HTMLInputElement | HTMLSelectElement;
    if (f.kind === "choice") {
      control = el("select");
      for (const choice of f.choices) control.append(el("option", { value: choice }, choice));
      if (f.default !== undefined) control.value = String(f.default);
    } else if (f.kind === "flag") {
      control = el("input", { type: "checkbox" });
      control.checked = f.default === true;
    } else if (f.kind === "whole") {
      control = el("input", { type: "number", step: "1" });
      if (f.minimum !== undefined) control.min = String(f.minimum);
      if (f.maximum !== undefined) control.max = String(f.maximum);
      if (f.default !== undefined) control.value = String(f.default);
    } else {
      control = el("input", { type: "text" });
      if (f.default !== undefined) control.value = String(f.default);
    }
    if (f.description) control.title = f.description;
    control.addEventListener("input", () => this.checkMessage());
    this.fieldInputs.set(f.name, control);
    const text = el("span", { "data-field": f.name });
    return el("label", {}, text, control);
  }

  private scheduleSection(): HTMLElement {
    const heading = el("h2", { id: "schedules-heading" });
    this.cap(heading, "schedules");
    this.cap(this.scheduleText, "scheduleText", "aria-label");
    this.cap(this.scheduleButton, "scheduleSave");
    const section = el("section", { class: "schedule", "aria-labelledby": "schedules-heading" }, heading);
    const schedule = commandSchema(this.schema, "schedule");
    if (!schedule) {
      section.append(this.cap(el("p", { class: "count" }), "scheduleUnknown"));
      return section;
    }
    this.scheduleText.value = JSON.stringify(schedule.default ?? { entries: [] }, null, 2);
    this.scheduleText.addEventListener("input", () => this.checkSchedule());
    this.scheduleButton.addEventListener("click", () => {
      if (this.checkSchedule()) return;
      const payload = JSON.stringify(JSON.parse(this.scheduleText.value));
      this.actions.publishSchedule(this.scheduleTarget.value, payload);
    });
    section.append(
      this.labelled("scheduleFor", this.scheduleTarget),
      this.scheduleText,
      this.scheduleFault,
      this.scheduleButton,
    );
    return section;
  }

  // The schedule's fault, or "" when the schema takes it.
  private checkSchedule(): string {
    let fault = "";
    try {
      fault = validate(this.schema, commandSchema(this.schema, "schedule")!, JSON.parse(this.scheduleText.value));
    } catch (error) {
      fault = "not JSON: " + (error as Error).message;
    }
    setText(this.scheduleFault, fault);
    this.scheduleButton.disabled = fault !== "" || this.scheduleTarget.value === "";
    return fault;
  }

  setLanguage(language: Language): void {
    this.language = language;
    document.documentElement.lang = language;
    document.title = caption(language, "title");
    for (const [node, key, attribute] of this.captioned) {
      const text = caption(language, key);
      if (attribute) node.setAttribute(attribute, text);
      else node.textContent = text;
    }
    for (const span of this.root.querySelectorAll<HTMLElement>("span[data-field]"))
      span.textContent = fieldCaption(language, span.dataset.field!);
    if (this.status) this.setStatus(...this.status);
    this.knownSites = this.knownGroups = "";
    this.refreshChoices();
    this.checkMessage();
    this.showCount();
    for (const sign of this.fleet.signs.values()) this.dirty.add(sign.key);
    this.queueFlush();
  }

  private status: [CaptionKey, string] | undefined;

  setStatus(key: CaptionKey, arg = ""): void {
    this.status = [key, arg];
    setText(this.statusLine, caption(this.language, key, arg));
  }

  setConnected(connected: boolean): void {
    this.main.hidden = !connected;
    if (connected) this.connectButton.dataset.connected = "1";
    else delete this.connectButton.dataset.connected;
    this.cap(this.connectButton, connected ? "disconnect" : "connect");
    this.connectButton.textContent = caption(this.language, connected ? "disconnect" : "connect");
    for (const input of [this.brokerInput, this.userInput, this.passwordInput]) input.disabled = connected;
  }

  // --- the table ----------------------------------------------------------

  signChanged(key: string): void {
    this.dirty.add(key);
    this.queueFlush();
  }

  siteChanged(site: string): void {
    for (const sign of this.fleet.signs.values()) if (sign.site === site) this.dirty.add(sign.key);
    this.sitesDirty = true;
    this.queueFlush();
  }

  // Messages come in bursts (a connect brings every retained one): the
  // table is repainted once a frame, for the rows that changed.
  private queueFlush(): void {
    if (this.flushQueued) return;
    this.flushQueued = true;
    requestAnimationFrame(() => this.flush());
  }

  flush(): void {
    this.flushQueued = false;
    let added = false;
    for (const key of this.dirty) {
      const sign = this.fleet.signs.get(key);
      const row = this.rows.get(key);
      if (!sign) {
        if (row) this.removeRow(key, row);
        continue;
      }
      if (!row) added = true;
      this.paint(sign, row ?? this.addRow(sign));
    }
    this.dirty.clear();
    if (added || this.sitesDirty) this.refreshChoices();
    this.sitesDirty = false;
    this.showCount();
  }

  private addRow(sign: Sign): Row {
    const box = el("input", { type: "checkbox", "data-key": sign.key });
    box.checked = this.chosen.has(sign.key);
    const img = el("img", { decoding: "async", alt: "" });
    const row: Row = {
      tr: el("tr", { role: "row" }),
      box,
      status: el("td", { class: "status", role: "cell" }),
      port: el("td", { class: "port", role: "cell" }),
      showing: el("td", { class: "showing", role: "cell" }),
      img,
      last: el("td", { class: "last", role: "cell" }),
      schedule: el("td", { class: "schedule", role: "cell" }),
      pictureVersion: -1,
      pictureUrl: "",
    };
    row.tr.append(
      el("td", { class: "sign", role: "cell" }, el("label", {}, box, sign.key)),
      row.status,
      row.port,
      row.showing,
      el("td", { class: "picture", role: "cell" }, img),
      row.last,
      row.schedule,
    );
    // In key order, which is site then sign.
    let lo = 0;
    let hi = this.order.length;
    while (lo < hi) {
      const mid = (lo + hi) >> 1;
      if (this.order[mid] < sign.key) lo = mid + 1;
      else hi = mid;
    }
    const before = lo < this.order.length ? this.rows.get(this.order[lo])!.tr : null;
    this.tbody.insertBefore(row.tr, before);
    this.order.splice(lo, 0, sign.key);
    this.rows.set(sign.key, row);
    row.tr.dataset.key = sign.key;
    this.inView.observe(row.tr);
    return row;
  }

  private removeRow(key: string, row: Row): void {
    this.inView.unobserve(row.tr);
    this.actions.watchPicture(key, false);
    row.tr.remove();
    if (row.pictureUrl) URL.revokeObjectURL(row.pictureUrl);
    this.rows.delete(key);
    this.order.splice(this.order.indexOf(key), 1);
    this.chosen.delete(key);
  }

  private paint(sign: Sign, row: Row): void {
    const status = this.fleet.sites.get(sign.site)?.status || "?";
    setText(row.status, status);
    row.status.className = "status " + status;
    row.tr.className = status === "online" ? "" : "offline";
    setText(row.port, sign.port || "?");
    row.port.className = "port " + sign.port;
    const showing = sign.showing ?? "";
    setText(row.showing, showing);
    // The picture's text is what the sign showed when the agent drew it: the
    // state comes first, its picture a moment later.
    if (row.pictureVersion !== sign.pictureVersion) {
      row.pictureVersion = sign.pictureVersion;
      row.img.alt = sign.showing ?? caption(this.language, "blank");
      if (row.pictureUrl) URL.revokeObjectURL(row.pictureUrl);
      row.pictureUrl = sign.picture ? URL.createObjectURL(new Blob([sign.picture as BlobPart], { type: "image/gif" })) : "";
      if (row.pictureUrl) row.img.src = row.pictureUrl;
      else row.img.removeAttribute("src");
    }
    const last = sign.last ? `${sign.last.command} ${sign.last.ok ? "ok" : "failed"} ${sign.last.at}` : "-";
    setText(row.last, last);
    let schedule = "";
    if (sign.schedule) {
      const active = describe(sign.schedule.active);
      const next = describe(sign.schedule.next);
      schedule = [
        active && caption(this.language, "activeEntry", active),
        next && caption(this.language, "nextEntry", next),
      ]
        .filter(Boolean)
        .join("; ");
    }
    setText(row.schedule, schedule);
    row.tr.hidden = !matches(sign, this.filter);
  }

  private setFilter(change: Partial<Filter>): void {
    this.filter = { ...this.filter, ...change };
    for (const sign of this.fleet.signs.values()) {
      const row = this.rows.get(sign.key);
      if (row) row.tr.hidden = !matches(sign, this.filter);
    }
    this.showCount();
  }

  private chooseShown(on: boolean): void {
    for (const [key, row] of this.rows) {
      if (on && row.tr.hidden) continue;
      row.box.checked = on;
      if (on) this.chosen.add(key);
      else this.chosen.delete(key);
    }
    if (!on) {
      this.chosenGroups.clear();
      for (const box of this.groupTargets.querySelectorAll("input")) box.checked = false;
    }
    this.showCount();
  }

  private showCount(): void {
    let shown = 0;
    for (const row of this.rows.values()) if (!row.tr.hidden) shown++;
    setText(this.count, caption(this.language, "shown", shown, this.rows.size, this.chosenSigns().length));
  }

  // The site and group lists, rebuilt only when the fleet's names changed.
  private refreshChoices(): void {
    const sites = [...this.fleet.sites.keys()].sort();
    const groups = this.fleet.groups();
    const sitesText = sites.join("\n");
    if (sitesText !== this.knownSites) {
      this.knownSites = sitesText;
      const keep = this.siteFilter.value;
      this.siteFilter.replaceChildren(
        el("option", { value: "" }, caption(this.language, "everySite")),
        ...sites.map((s) => el("option", { value: s }, s)),
      );
      this.siteFilter.value = sites.includes(keep) ? keep : "";
      this.refreshScheduleTargets(sites, groups);
    }
    const groupsText = groups.join("\n");
    if (groupsText !== this.knownGroups) {
      this.knownGroups = groupsText;
      const keep = this.groupFilter.value;
      this.groupFilter.replaceChildren(
        el("option", { value: "" }, caption(this.language, "everyGroup")),
        ...groups.map((g) => el("option", { value: g }, g)),
      );
      this.groupFilter.value = groups.includes(keep) ? keep : "";
      const legend = this.groupTargets.querySelector("legend")!;
      this.groupTargets.replaceChildren(legend);
      for (const group of groups) {
        const box = el("input", { type: "checkbox" });
        box.checked = this.chosenGroups.has(group);
        box.addEventListener("change", () => {
          if (box.checked) this.chosenGroups.add(group);
          else this.chosenGroups.delete(group);
          this.showCount();
        });
        this.groupTargets.append(el("label", {}, box, caption(this.language, "groupTarget", group)));
      }
      this.refreshScheduleTargets(sites, groups);
    }
  }

  private refreshScheduleTargets(sites: string[], groups: string[]): void {
    if (!commandSchema(this.schema, "schedule")) return;
    const keep = this.scheduleTarget.value;
    const options: HTMLOptionElement[] = [];
    const prefix = this.fleet.prefix;
    for (const site of sites) {
      for (const group of groups) options.push(el("option", { value: `${prefix}/${site}/group/${group}/schedule` }, `${site} ${group}`));
      for (const sign of this.fleet.signs.values())
        if (sign.site === site) options.push(el("option", { value: `${prefix}/${site}/sign/${sign.name}/schedule` }, sign.key));
    }
    this.scheduleTarget.replaceChildren(...options);
    if (options.some((o) => o.value === keep)) this.scheduleTarget.value = keep;
    this.checkSchedule();
  }

  // --- compose ------------------------------------------------------------

  private chosenSigns(): Sign[] {
    const out: Sign[] = [];
    for (const sign of this.fleet.signs.values())
      if (this.chosen.has(sign.key) || sign.groups.some((g) => this.chosenGroups.has(g))) out.push(sign);
    return out.sort((a, b) => (a.key < b.key ? -1 : 1));
  }

  private values(): Record<string, string | boolean> {
    const values: Record<string, string | boolean> = {};
    for (const [name, input] of this.fieldInputs)
      values[name] = input instanceof HTMLInputElement && input.type === "checkbox" ? input.checked : input.value;
    return values;
  }

  // The refusal of what is typed, or "" when every sign can take it.
  private checkMessage(): string {
    const clip = this.values().clip === true;
    const check = checkText(this.message.value, clip);
    setText(this.bytes, caption(this.language, "bytes", check.bytes, kMaxMessageText));
    let refusal = check.refusal;
    if (!refusal) {
      const send = commandSchema(this.schema, "send");
      const payload = { text: this.message.value, ...payloadOf(this.fields, this.values()) };
      if (send) refusal = validate(this.schema, send, payload);
    }
    setText(this.refusal, refusal);
    this.message.setAttribute("aria-invalid", refusal ? "true" : "false");
    this.sendButton.disabled = this.previewButton.disabled = refusal !== "";
    return refusal;
  }

  private deliver(command: "send" | "preview"): void {
    if (this.checkMessage()) return;
    const signs = this.chosenSigns();
    if (signs.length === 0) {
      setText(this.refusal, caption(this.language, "noTarget"));
      return;
    }
    this.actions.deliver(command, { text: this.message.value, ...payloadOf(this.fields, this.values()) }, signs);
  }

  // --- answers ------------------------------------------------------------

  showDelivery(delivery: Delivery): void {
    if (delivery.command === "preview") {
      this.previewsList.replaceChildren(
        ...delivery.targets.map((t) => {
          const item = el("li", {}, answerLine(t));
          if (t.picture) {
            const alt = delivery.text;
            item.replaceChildren(el("span", {}, t.key), el("img", { src: "data:image/gif;base64," + t.picture, alt }));
          }
          return item;
        }),
      );
      return;
    }
    this.answersList.replaceChildren(
      ...delivery.targets.map((t) => el("li", { class: t.end }, answerLine(t))),
    );
  }
}
