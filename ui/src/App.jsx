import { useCallback, useEffect, useState } from 'react';
import { cleanupOld, loadSettings, recoverRecordings, saveSettings } from './api.js';
import { getAppVersion } from './shell.js';
import { checkForUpdate } from './update/updater.js';
import { DEFAULT_SETTINGS } from './settings.js';
import { errorText } from './errorText.js';
import { useSettingsSaves } from './settings/useSettingsSaves.js';
import { needsSetup } from './nav.js';
import { reportRecovery } from './record/recoveryNotice.js';
import { repairCameraChoice } from './settings/cameraChoice.js';
import { gateCanCancel, storeOperator } from './operator.js';
import OperatorGate from './OperatorGate.jsx';
import SetupNotice from './SetupNotice.jsx';
import Sidebar from './Sidebar.jsx';
import ToastHost from './ToastHost.jsx';
import UpdateBar from './update/UpdateBar.jsx';
import DashboardScreen from './screens/DashboardScreen.jsx';
import GuideScreen from './screens/GuideScreen.jsx';
import HistoryScreen from './screens/HistoryScreen.jsx';
import RecordScreen from './screens/RecordScreen.jsx';
import SettingsScreen from './screens/SettingsScreen.jsx';

export default function App() {
  const [tab, setTab] = useState('record');
  const { settings, setSettings, newest: newestSettings, save: saveSettingsNow } = useSettingsSaves(DEFAULT_SETTINGS);
  const [settingsLoaded, setSettingsLoaded] = useState(false);
  const [loadError, setLoadError] = useState('');
  const [refreshKey, setRefreshKey] = useState(0);
  const [operator, setOperator] = useState('');
  const [gateShown, setGateShown] = useState(true);
  const [operatorChangeRequested, setOperatorChangeRequested] = useState(false);
  const [version, setVersion] = useState('');
  const [startupUpdate, setStartupUpdate] = useState(null); // { update, info } found at start
  const [updateBarDismissed, setUpdateBarDismissed] = useState(false);

  // Start-up: independent requests, started together; none waits for another.
  // Answers that arrive after App is gone are dropped.
  useEffect(() => {
    let cancelled = false;

    getAppVersion().then(
      (v) => { if (!cancelled) setVersion(v); },
      () => {}, // no version: the sidebar simply shows none
    );

    loadSettings().then(
      (loaded) => {
        if (cancelled) return;
        setSettings(loaded);
        setSettingsLoaded(true);
        // Retention cleanup runs once per start; its outcome is not shown.
        if (loaded.retentionDays > 0) cleanupOld(loaded.retentionDays).catch(() => {});
        // Recordings an interruption left unfinished (a crash, a killed
        // process, this page's own process dying) are filed now.
        recoverRecordings().then(
          (report) => { if (reportRecovery(report) && !cancelled) setRefreshKey((k) => k + 1); },
          () => {},
        );
        // Camera ids are new at every start: the chosen cameras get theirs,
        // unless the settings were saved anew meanwhile.
        repairCameraChoice(loaded, saveSettings).then((repaired) => {
          if (!cancelled && repaired) setSettings((current) => (current === loaded ? repaired : current));
        });
      },
      (error) => { if (!cancelled) setLoadError(errorText(error)); },
    );

    // Only an offered update is shown; no update and a failed check show nothing.
    checkForUpdate().then(
      (found) => { if (!cancelled && found) setStartupUpdate(found); },
      () => {},
    );

    return () => { cancelled = true; };
  }, [setSettings]);

  const bumpRefresh = useCallback(() => setRefreshKey((k) => k + 1), []);
  const openHistory = useCallback(() => setTab('history'), []);
  const openSettings = useCallback(() => setTab('settings'), []);

  const confirmOperator = (name) => {
    setOperator(name);
    storeOperator(name);
    setGateShown(false);
    setOperatorChangeRequested(false);
  };
  const cancelGate = () => {
    setGateShown(false);
    setOperatorChangeRequested(false);
  };
  const changeOperator = () => {
    setOperatorChangeRequested(true);
    setGateShown(true);
  };

  if (!settingsLoaded) {
    return (
      <div className="loading">
        <div>กำลังโหลด…</div>
        {loadError && <div className="loading-error">โหลดการตั้งค่าไม่สำเร็จ: {loadError}</div>}
      </div>
    );
  }

  const renderScreen = () => {
    if (needsSetup(tab, settings)) return <SetupNotice onGoSettings={() => setTab('settings')} />;
    switch (tab) {
      case 'record':
        return (
          <RecordScreen settings={settings} operator={operator} onSaved={bumpRefresh} onOpenSettings={openSettings} />
        );
      case 'dashboard':
        return <DashboardScreen refreshKey={refreshKey} onOpenHistory={openHistory} />;
      case 'history':
        return <HistoryScreen refreshKey={refreshKey} />;
      case 'guide':
        return <GuideScreen />;
      case 'settings':
        return <SettingsScreen settings={newestSettings} onSave={saveSettingsNow} onDataChanged={bumpRefresh} />;
      default:
        return null;
    }
  };

  return (
    <>
      <ToastHost />
      {gateShown ? (
        <OperatorGate
          operator={operator}
          canCancel={gateCanCancel(operatorChangeRequested, operator)}
          onConfirm={confirmOperator}
          onCancel={cancelGate}
        />
      ) : (
        <div className="app">
          <Sidebar
            tab={tab}
            onSelect={setTab}
            saveDirMissing={!settings.saveDir}
            operator={operator}
            version={version}
            onOperatorClick={changeOperator}
          />
          <div className="main-col">
            {startupUpdate && !updateBarDismissed && (
              <UpdateBar
                update={startupUpdate.update}
                info={startupUpdate.info}
                onDismiss={() => setUpdateBarDismissed(true)}
              />
            )}
            <main className="content">{renderScreen()}</main>
          </div>
        </div>
      )}
    </>
  );
}
