// Messages between the page and the session host, as JSON objects with a "type".

export interface Entity {
    h: string;
    layer: string;
    color: string;
    lw: number;
    paths: number[][];
    closed?: boolean[];
    fills?: number[][];
}

export interface Layer {
    name: string;
    color: string;
    on: boolean;
    frozen: boolean;
}

export type PromptKind =
    | "command"
    | "point"
    | "entity"
    | "select"
    | "keyword"
    | "text"
    | "number"
    | "drag"
    | "dialog";

export interface Control {
    id: number;
    kind: "check" | "radio" | "button" | "edit" | "list" | "label" | "group";
    caption?: string;
    text?: string;
    x: number;
    y: number;
    w: number;
    h: number;
    checked?: boolean;
    items?: string[];
    selection?: number;
    enabled?: boolean;
    default?: boolean;
    group?: boolean;
}

export interface DialogView {
    id: number;
    caption: string;
    width: number;
    height: number;
    controls: Control[];
}

// A `scene` message: the whole display list, or what changed.
export interface SceneUpdate {
    full: boolean;
    extents?: number[];
    background?: string;
    layers?: Layer[];
    entities?: Entity[];
    changed?: Entity[];
    removed?: string[];
}

export type HostMessage =
    | { type: "session"; id: string }
    | { type: "hello"; drawing: string; modified: boolean; version?: string }
    | ({ type: "scene" } & SceneUpdate)
    | { type: "prompt"; text: string; kind: PromptKind; keywords?: string[]; default?: string }
    | { type: "print"; text: string }
    | { type: "error"; text: string }
    | { type: "highlight"; handles: string[]; paths?: number[][] }
    | { type: "drag"; matrix: number[]; vectors?: number[][] }
    | { type: "snap"; x?: number; y?: number; kind?: string }
    | { type: "dialog"; state: "open" | "update" | "closed"; view?: DialogView }
    | { type: "saved"; path: string }
    | { type: "resync" };

export type PageMessage =
    | { type: "line"; text: string }
    | { type: "cancel" }
    | { type: "click"; x: number; y: number; shift: boolean }
    | { type: "box"; x1: number; y1: number; x2: number; y2: number }
    | { type: "hover"; x: number; y: number }
    | { type: "view"; width: number; height: number; x1: number; y1: number; x2: number; y2: number }
    | { type: "dialog"; action: "click" | "check" | "uncheck" | "text" | "choose"; id: string; value?: string }
    | { type: "layer"; name: string; on: boolean; frozen: boolean }
    | { type: "open"; path: string }
    | { type: "save" }
    | { type: "saveas"; path: string }
    | { type: "undo" }
    | { type: "redo" };
