// Projects, the tab record and the inbox's project list.

export interface Project {
  root: string;
  name: string;
}

export interface CreatedProject extends Project {
  /** "frame-1" when a brief was given, else null. */
  frame: string | null;
}

export type TabView = 'design' | 'code';

export interface Tab {
  root: string;
  name: string;
  view: TabView;
  thread?: string;
}

export interface TabState {
  version: 1;
  tabs: Tab[];
  active: string | null;
  at?: string;
}

export interface InboxProject {
  root: string;
  name: string;
}
