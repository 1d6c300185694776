// What the model menu of a composer holds, docked or on the composer page: a tab for each agent
// (when there is more than one), the agent's models and the efforts, strongest first.

import './ModelMenu.css';
import type { Composer } from './composer';
import { AgentMark, agentName } from '../ui/marks';
import { EFFORT_INFO, EFFORTS, type ComposerValues, menuAgents } from './settings';

export function ModelMenuLists({
  composer,
  values: v,
  agents,
  models,
  onModel,
  effortBars = false,
}: {
  composer: Composer;
  values: ComposerValues;
  /** The agents of the menu, as `menuAgents` lists them. */
  agents: ReturnType<typeof menuAgents>;
  /** The models of the chosen agent. */
  models: ReturnType<typeof menuAgents>[number]['models'];
  /** After a model is chosen (the menu closes). */
  onModel(): void;
  /** Each effort with its bars, as the effort control draws them. */
  effortBars?: boolean;
}) {
  return (
    <>
      {agents.length > 1 ? (
        <div className="cc-menu-tabs" role="tablist">
          {agents.map((a) => (
            <button key={a.kind} type="button" role="tab" aria-selected={a.kind === v.agent} onClick={() => composer.chooseAgent(a.kind, a.models[0]?.id)}>
              <AgentMark by={a.kind} size={13} mono={a.kind !== v.agent} />
              {agentName(a.kind)}
            </button>
          ))}
        </div>
      ) : null}
      <div className="cc-menu-list" role="listbox" aria-label="Models">
        {models.map((m) => (
          <button
            key={m.id}
            type="button"
            role="option"
            aria-selected={m.id === v.model}
            onClick={() => {
              composer.chooseModel(m.id);
              onModel();
            }}
          >
            {m.label}
          </button>
        ))}
      </div>
      <div className="cc-menu-list" role="listbox" aria-label="Effort">
        {[...EFFORTS].reverse().map((e) => (
          <button key={e} type="button" role="option" aria-selected={e === v.effort} onClick={() => composer.chooseEffort(e)}>
            {effortBars ? (
              <span className="cc-menu-bars" aria-hidden="true">
                {EFFORTS.map((x, i) => (
                  <i key={x} {...(i <= EFFORTS.indexOf(e) ? { 'data-on': '' } : {})} style={{ background: i <= EFFORTS.indexOf(e) ? EFFORT_INFO[e].colour : undefined }} />
                ))}
              </span>
            ) : null}
            {EFFORT_INFO[e].label}
          </button>
        ))}
      </div>
    </>
  );
}
