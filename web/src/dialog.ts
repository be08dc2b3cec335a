// The module's dialogs as HTML dialogs: laid out from the template's dialog
// units, in template order (which is the keyboard order).
import type { Control, DialogView, PageMessage } from "./protocol";

// Pixels per dialog unit, for the 12px font the controls use.
const DU_X = 1.75;
const DU_Y = 1.85;

export class ModuleDialog {
    private elements = new Map<number, HTMLElement>();
    private view: DialogView | null = null;

    constructor(
        private dlg: HTMLDialogElement,
        private body: HTMLElement,
        private send: (m: PageMessage) => void,
    ) {
        // Esc is the Cancel button.
        dlg.addEventListener("cancel", (e) => {
            e.preventDefault();
            this.cancel();
        });
        dlg.addEventListener("keydown", (e) => {
            if (e.key !== "Enter" || e.isComposing) return;
            const t = e.target as HTMLElement;
            if (t instanceof HTMLButtonElement || t instanceof HTMLSelectElement) return;
            e.preventDefault();
            if (t instanceof HTMLInputElement && t.type === "text") this.sendText(t);
            const d = this.view?.controls.find((c) => c.kind === "button" && c.default);
            const id = d ? d.id : this.view?.controls.some((c) => c.id === 1) ? 1 : null;
            if (id !== null) this.send({ type: "dialog", action: "click", id: String(id) });
        });
    }

    get open() {
        return this.view !== null;
    }

    private cancel() {
        const c = this.view?.controls.find((k) => k.id === 2 && k.kind === "button");
        if (c) this.send({ type: "dialog", action: "click", id: "2" });
        else this.send({ type: "cancel" });
    }

    private sendText(e: HTMLInputElement) {
        const id = Number(e.dataset.id);
        const c = this.view?.controls.find((k) => k.id === id);
        if (c && (c.text ?? "") !== e.value) {
            c.text = e.value;
            this.send({ type: "dialog", action: "text", id: String(id), value: e.value });
        }
    }

    show(view: DialogView) {
        this.view = view;
        this.elements.clear();
        this.body.replaceChildren();
        const title = document.createElement("h2");
        title.textContent = view.caption;
        title.id = "dlgcaption";
        this.dlg.setAttribute("aria-labelledby", "dlgcaption");
        const frame = document.createElement("div");
        frame.style.position = "relative";
        frame.style.width = `${Math.round(view.width * DU_X)}px`;
        frame.style.height = `${Math.round(view.height * DU_Y)}px`;
        let radioGroup = 0;
        for (const c of view.controls) {
            if (c.kind === "radio" && (c.group || radioGroup === 0)) radioGroup++;
            if (c.kind !== "radio" && c.group) radioGroup = 0;
            const e = this.build(c, radioGroup);
            e.classList.add("ctl");
            e.style.left = `${Math.round(c.x * DU_X)}px`;
            e.style.top = `${Math.round(c.y * DU_Y)}px`;
            e.style.width = `${Math.round(c.w * DU_X)}px`;
            e.style.height = `${Math.round(c.h * DU_Y)}px`;
            e.dataset.id = String(c.id);
            this.elements.set(c.id, e);
            frame.appendChild(e);
        }
        this.body.append(title, frame);
        this.update(view);
        if (!this.dlg.open) this.dlg.showModal();
        const first = frame.querySelector<HTMLElement>("input,button,select");
        first?.focus();
    }

    private build(c: Control, group: number): HTMLElement {
        const id = String(c.id);
        switch (c.kind) {
            case "group": {
                const f = document.createElement("fieldset");
                const l = document.createElement("legend");
                l.textContent = c.caption ?? "";
                f.appendChild(l);
                f.tabIndex = -1;
                return f;
            }
            case "label": {
                const s = document.createElement("span");
                s.textContent = c.caption ?? c.text ?? "";
                return s;
            }
            case "check":
            case "radio": {
                const l = document.createElement("label");
                const i = document.createElement("input");
                i.type = c.kind === "check" ? "checkbox" : "radio";
                if (c.kind === "radio") i.name = `g${group}`;
                i.dataset.id = id;
                i.addEventListener("change", () => {
                    const action = c.kind === "radio" || i.checked ? "check" : "uncheck";
                    this.send({ type: "dialog", action, id });
                });
                l.append(i, document.createTextNode(c.caption ?? ""));
                return l;
            }
            case "edit": {
                const i = document.createElement("input");
                i.type = "text";
                i.dataset.id = id;
                i.addEventListener("change", () => this.sendText(i));
                return i;
            }
            case "list": {
                const s = document.createElement("select");
                s.size = Math.max(2, Math.floor(c.h / 9));
                s.dataset.id = id;
                s.addEventListener("change", () => {
                    const o = s.selectedOptions[0];
                    if (o) this.send({ type: "dialog", action: "choose", id, value: o.value });
                });
                return s;
            }
            case "button":
            default: {
                const b = document.createElement("button");
                b.type = "button";
                b.textContent = c.caption ?? "";
                if (c.default) b.classList.add("default");
                b.addEventListener("click", () => {
                    // A pending edit goes first, as the button reads it.
                    const a = document.activeElement;
                    if (a instanceof HTMLInputElement && a.type === "text") this.sendText(a);
                    this.send({ type: "dialog", action: "click", id });
                });
                return b;
            }
        }
    }

    // The host sends the whole view again after each action: bring the
    // controls up to date in place, so focus and typing are kept.
    update(view: DialogView) {
        if (!this.view || this.view.id !== view.id || view.controls.some((c) => !this.elements.has(c.id)))
            return this.show(view);
        this.view = view;
        for (const c of view.controls) {
            const e = this.elements.get(c.id);
            if (!e) continue;
            const input = e instanceof HTMLInputElement ? e : e.querySelector("input");
            const enabled = c.enabled !== false;
            if (c.kind === "check" || c.kind === "radio") {
                if (input) {
                    input.checked = !!c.checked;
                    input.disabled = !enabled;
                }
            } else if (c.kind === "edit" && input) {
                if (document.activeElement !== input || input.value === "") input.value = c.text ?? "";
                input.disabled = !enabled;
            } else if (c.kind === "list" && e instanceof HTMLSelectElement) {
                const items = c.items ?? [];
                const have = Array.from(e.options).map((o) => o.value);
                if (have.join("\u0000") !== items.join("\u0000")) {
                    e.replaceChildren(
                        ...items.map((t) => {
                            const o = document.createElement("option");
                            o.value = t;
                            o.textContent = t;
                            return o;
                        }),
                    );
                }
                e.selectedIndex = c.selection ?? -1;
                e.disabled = !enabled;
            } else if (e instanceof HTMLButtonElement) {
                e.disabled = !enabled;
                e.textContent = c.caption ?? "";
            } else if (c.kind === "label") {
                e.textContent = c.caption ?? c.text ?? "";
            }
        }
    }

    close() {
        this.view = null;
        this.elements.clear();
        if (this.dlg.open) this.dlg.close();
    }
}
