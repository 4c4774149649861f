// An 8 px progress track filled to `percent`.
export default function UpdateProgress({ percent }) {
  return (
    <div className="update-track" role="progressbar" aria-valuemin={0} aria-valuemax={100} aria-valuenow={percent}>
      <div className="update-fill" style={{ width: `${percent}%` }} />
    </div>
  );
}
